// What a benchmark of demo figures sets up before it loads them: a small window with a render
// server in a 64 x 48 mode, the root server, the load buffer and the file system; and memory files
// for the data the benchmark writes.
#pragma once

#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "resvault/resvault.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vesk::bench
{

// Adds the bytes to the file system as a memory file of that name.
inline void AddMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    if (VFS_AddMemoryFile(name.c_str(), block, int(bytes.size())) != 1)
        std::free(block);
}

struct FigureServers
{
    window::HWND window = nullptr;
    RenderServer* server = nullptr;
    std::unique_ptr<RootServer> root;
    bool ready = false;

    explicit FigureServers(const char* className)
    {
        window::RegisterClassEx(className, window::DefWindowProc);
        window = window::CreateWindow(className, className, window::WS_CAPTION, window::CW_USEDEFAULT,
                                      window::CW_USEDEFAULT, 64, 48);
        server = new RenderServer(window);
        const DisplayModeRequest mode{64, 48, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        if (window == nullptr || !server->Initialize(nullptr, -1) ||
            !server->SetDisplayMode(&mode, window, 0, RenderServer::VF_WINDOWED))
            return;
        if (g_opServerSingleton == nullptr)
            root = std::make_unique<RootServer>();
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        if (VFS_IsInit() == 0)
            VFS_Init();
        ready = true;
    }
};

} // namespace Vesk::bench
