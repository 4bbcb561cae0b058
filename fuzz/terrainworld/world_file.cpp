// Any bytes as a world file: loaded from a memory file into a fresh world with a listener that
// reads a little of every chunk it is handed, then the world is shut down.
#include <cstdlib>
#include <cstring>

#include "Core/RootServer.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ICustomLoad.h"
#include "resvault/resvault.h"

#include "../QuietLog.h"

namespace
{

struct Listener : Vesk::ICustomLoad
{
    bool Load(IFileStream* stream, uint32_t tag, uint32_t size) override
    {
        (void)size;
        uint32_t word = 0;
        return (tag & 1) != 0 && Vesk::TWorldRead::U32(stream, word);
    }
};

// A world takes the render server's main render manager: one server on the headless device. The
// root server comes first: brushes resolve their model names through it.
Vesk::RenderServer* Server()
{
    static Vesk::RenderServer* server = []
    {
        new Vesk::RootServer();
        namespace w = Vesk::window;
        w::RegisterClassEx("FuzzWorldFile", w::DefWindowProc);
        w::HWND hwnd = w::CreateWindow("FuzzWorldFile", "fuzz", w::WS_CAPTION, 0, 0, 16, 16);
        auto* s = new Vesk::RenderServer(hwnd);
        const Vesk::DisplayModeRequest mode = {16, 16, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
        if (!s->Initialize(nullptr, -1) ||
            !s->SetDisplayMode(&mode, hwnd, 0, Vesk::RenderServer::VF_WINDOWED))
            __builtin_trap();
        return s;
    }();
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    Server();
    static const bool started = VFS_IsInit() != 0 || VFS_Init() != 0;
    (void)started;
    if (size == 0)
        return 0;
    void* block = std::malloc(size);
    std::memcpy(block, data, size);
    if (VFS_AddMemoryFile("fuzz.vwd", block, int(size)) != 1)
    {
        std::free(block);
        return 0;
    }
    {
        auto* world = new TerrainWorld();
        Listener listener;
        world->Load("fuzz.vwd", &listener);
        world->Shutdown();
        delete world;
    }
    VFS_RemoveMemoryFile("fuzz.vwd", 1);
    return 0;
}
