// The game program's entry point. Until the application exists it runs the part of the start-up
// that is built: the global objects, the root server with the file system library, the user
// folder and the log, the data root with its archives, the physics configuration with demo props
// dropped onto a ground plane, the model layer's demo (skeletons, the cube's animation file, a
// material), the window, the input server and the graphics device, the sound manager playing the
// demo's sound effects and music, the effects (the shader arena, or the shader list), and the
// frame loop drawing a textured cube from the demo data through its effect, in front of the demo
// level's ground and sky seen through its cinematic fly-over, with the visual effects (a plume on
// the figure, bursts of sparks) drawn over the scene. It says plainly what is not built.
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/window/Window.h"
#include "game/CommandLine.h"
#include "game/DataRoot.h"
#include "game/DemoAI.h"
#include "game/DemoConsole.h"
#include "game/DemoEffects.h"
#include "game/DemoSound.h"
#include "game/DemoFrame.h"
#include "game/DemoInput.h"
#include "game/DemoLandscape.h"
#include "game/DemoObjects.h"
#include "game/DemoPhysics.h"
#include "game/DemoTerrainWorld.h"
#include "game/DemoWorld.h"
#include "game/EffectDemo.h"
#include "game/DemoResources.h"
#include "game/ModelDemo.h"
#include "game/QueueDemo.h"
#include "game/RenderDemo.h"
#include "game/DemoUI.h"
#include "game/UserFolder.h"
#include "resvault/resvault.h"

#include <cstdio>
#include <memory>
#include <string>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

window::LRESULT WindowProcedure(window::HWND hwnd, uint32_t message, window::WPARAM wParam,
                                window::LPARAM lParam)
{
    OnInputMessage(message, wParam);
    switch (message)
    {
    case window::WM_ACTIVATEAPP:
        if (RootServer* root = g_opServerSingleton)
            root->SetActive(wParam != 0);
        return 0;
    case window::WM_CLOSE:
    case window::WM_QUIT:
        if (RootServer* root = g_opServerSingleton)
            root->Stop();
        return 0;
    default:
        return window::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// The frame loop: until the window closes, or (without a display) 120 frames and a screenshot.
void RunDemoFrames(RootServer& root, RenderServer& server, const std::string& userFolder, DemoInput* input,
                   ModelDemo* models, DemoSound& sound, DemoWorld& world)
{
    const bool real = window::HasRealWindows();
    DemoProcess demo(server, real ? 0 : 120, input);
    demo.SetModels(models);
    EffectCube effect; // the effect of the alias "Cube"
    demo.SetEffect(&effect);
    // The visual effects: the plume follows the figure; they are drawn after the scene.
    DemoEffects effects;
    effects.AttachPlume(&world.Figure());
    DemoLandscape ground; // the level's ground and sky behind the demo frame
    if (ground.Ready() || ground.HasSky())
        demo.SetBackdrop([&ground](float dt) { ground.Frame(dt); });
    demo.SetFootsteps([&ground](bool left) { ground.Footstep(left); }); // footprints where the figure walks
    // The UI comes after the renderer and the input server.
    DemoUI ui(!real);
    DemoConsole console(!real, world.Ready() ? world.GetCamera() : nullptr); // after the UI server
    demo.SetOverlay(
        [&ui, &console, &effects](float dt)
        {
            effects.Frame(dt);
            if (!ui.Ready())
                return;
            ui.Frame(dt);
            console.Frame(dt);
        });
    QueueDemo queue; // the figure and the crates through the main render manager
    demo.SetQueue(&queue);
    if (world.Ready())
        demo.SetScene([&world](float dt) { world.Frame(dt); });
    DemoSoundProcess process(demo, sound);
    root.SetProcess(&process);
    std::printf(real ? "Running the frame loop; close the window to stop.\n"
                     : "No display: running 120 frames headless.\n");
    root.Run();
    root.SetProcess(nullptr);
    std::printf("Frame loop stopped after %u frames.\n", demo.Frames());
    LogPrintf("Frames drawn: %u", demo.Frames());
    LogPrintf("UI: %u button click(s)", ui.Clicks());
    LogPrintf("Effects: %u burst(s) played, %d effect(s) live", effects.Bursts(), effects.LiveEffects());
    if (!real && SaveDemoScreenshot(server, userFolder))
        std::printf("Screenshot: %s/screenshot.bmp\n", userFolder.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine cmd = ParseCommandLine(argc, argv);
    if (cmd.help)
    {
        std::fputs(CommandLineHelp(), stdout);
        return 0;
    }
    for (const std::string& warning : cmd.warnings)
        std::fprintf(stderr, "%s\n", warning.c_str());
    RootServer::SetCommandLine(argc, argv);
    GlobalObjectManager::Build();
    LoadBuffer::Initialize(LoadBuffer::kDefaultSize); // the static load buffer of the start-up
    std::printf("Vesk: starting what is built of the game's start-up.\n");

    auto* root = new RootServer();
    VFS_SetResourceFirstSearch(true); // archives are searched before the root paths

    const UserFolders folders = OpenUserFoldersAndLog(cmd.logVfs);
    LogPrintf("Vesk start-up");

    int status = OpenDataRoot(cmd.dataDir) ? 0 : 1;
    RunDemoPhysics(); // the world creator loads the physics configuration once it exists
    auto models = std::make_unique<ModelDemo>(); // skeletons, the cube's animation, the material
    StartDemoAI();                               // the application and the level drive the AI once they exist

    // The window and the render server, at the size asked for (windowed).
    const uint32_t width = cmd.width > 0 ? uint32_t(cmd.width) : 800,
                   height = cmd.height > 0 ? uint32_t(cmd.height) : 600;
    window::RegisterClassEx("Vesk", WindowProcedure);
    window::HWND hwnd = window::CreateWindow(
        "Vesk", "Vesk demo",
        window::WS_CAPTION | window::WS_SYSMENU | window::WS_MINIMIZEBOX | window::WS_VISIBLE,
        window::CW_USEDEFAULT, window::CW_USEDEFAULT, int32_t(width), int32_t(height));
    VideoValidator filter;
    RenderServer* server = nullptr;
    std::unique_ptr<DemoInput> input;
    if (!hwnd)
    {
        LogWarning("WARNING: %s", "Can't initialize video window.");
        status = 1;
    }
    else
    {
        // The input server comes before the other systems; headless, a script feeds it.
        input = std::make_unique<DemoInput>(hwnd, !window::HasRealWindows());
        // The programs, textures and shader cache of the render server; the cache is checked
        // against the adapter before the first program is asked for.
        SetRenderRootPaths(folders.user);
        if (!input->Ready() || !(server = StartRenderServer(hwnd, width, height, &filter, true)))
            status = 1;
        else
        {
            LogPrintf("Textures of the list loaded: %d", LoadListedTextures(*server));
            PrepareEffects(); // the shader conditions, then the shader arena or the shader list
            models->BindMaterial();
        }
    }
    if (server)
    {
        DemoSound sound(hwnd);
        DemoObjects objects; // after the sounds and the render server: surfaces name both
        DemoWorld world; // after the render server: its models need the server's buffers
        DemoTerrainWorld level; // the demo level's world, loaded through the default creator
        RunDemoFrames(*root, *server, folders.user, input.get(), models.get(), sound, world);
    }
    models->ReleaseMaterial();
    ReleaseEffects(); // their passes hold the server's programs and state blocks
    StopRenderServer(server);
    input.reset();
    if (hwnd)
        window::DestroyWindow(hwnd);
    window::UnregisterClass("Vesk");

    models.reset();
    StopDemoAI();
    delete root; // stops the file system library
    std::printf("Not built yet: the world renderer (the batched crates are built but not drawn; the demo figure "
                "draws through the render manager, and the small world that stands in for the terrain world culls, "
                "occludes and draws its model nodes through it inside the frame), "
                "the footprints are kept in the ground's leaves but not drawn, the terrain world's drawing, culling, "
                "queries and node registry (it loads the demo level's world file and lists it), the physics step, "
                "controllers and traces, scripts in the game, the AI's actors, senses and tasks and the game "
                "itself; no level loads.\n");
    LogPrintf("Destroy global objects...");
    ResetLogOutputDevice();
    FlushErrorDevice();
    LoadBuffer::Dispose();
    GlobalObjectManager::Destroy();
    return status;
}
