// The game program's entry point. Until the application exists it runs the part of the start-up
// that is built: the global objects, the root server with the file system library, the user
// folder and the log, the data root with its archives, the window and the graphics device, and
// the frame loop drawing a textured cube from the demo data. It says plainly what is not built.
#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Platform/gpu/Device3D.h"
#include "Platform/window/Window.h"
#include "game/CommandLine.h"
#include "game/DataRoot.h"
#include "game/DemoFrame.h"
#include "game/UserFolder.h"
#include "resvault/resvault.h"

#include <cstdio>
#include <string>

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

window::LRESULT WindowProcedure(window::HWND hwnd, uint32_t message, window::WPARAM wParam,
                                window::LPARAM lParam)
{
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

    OpenUserFoldersAndLog(cmd.logVfs);
    LogPrintf("Vesk start-up");

    int status = OpenDataRoot(cmd.dataDir) ? 0 : 1;

    // The window and the graphics device, at the size asked for (windowed; full screen needs the
    // renderer's mode handling).
    const uint32_t width = cmd.width > 0 ? uint32_t(cmd.width) : 800,
                   height = cmd.height > 0 ? uint32_t(cmd.height) : 600;
    window::RegisterClassEx("Vesk", WindowProcedure);
    window::HWND hwnd = window::CreateWindow(
        "Vesk", "Vesk demo",
        window::WS_CAPTION | window::WS_SYSMENU | window::WS_MINIMIZEBOX | window::WS_VISIBLE,
        window::CW_USEDEFAULT, window::CW_USEDEFAULT, int32_t(width), int32_t(height));
    Gpu::InstallShaderMachine(); // the programmable stages of the software device
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;
    if (!hwnd)
    {
        LogWarning("WARNING: %s", "Can't initialize video window.");
        status = 1;
    }
    else if (d3d)
    {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = 1;
        pp.EnableAutoDepthStencil = 1;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                     &device)))
            device = nullptr;
    }

    if (device)
    {
        // Headless (no display, or VESK_HEADLESS=1) the loop runs a fixed number of frames.
        const bool real = window::HasRealWindows();
        DemoProcess process(device, hwnd, width, height, real ? 0 : 120);
        root->SetProcess(&process);
        std::printf(real ? "Running the frame loop; close the window to stop.\n"
                         : "No display: running 120 frames headless.\n");
        root->Run();
        root->SetProcess(nullptr);
        std::printf("Frame loop stopped after %u frames.\n", process.Frames());
        LogPrintf("Frames drawn: %u", process.Frames());
    }
    if (device && device->Release() != 0)
        LogWarning("WARNING: the graphics device was not completly released");
    if (d3d)
        d3d->Release();
    if (hwnd)
        window::DestroyWindow(hwnd);
    window::UnregisterClass("Vesk");

    delete root; // stops the file system library
    std::printf("Not built yet: the renderer's server and effects, models, the world, physics, sound, input, "
                "scripts in the game, the UI, the AI and the game itself; no level loads.\n");
    LogPrintf("Destroy global objects...");
    ResetLogOutputDevice();
    FlushErrorDevice();
    LoadBuffer::Dispose();
    GlobalObjectManager::Destroy();
    return status;
}
