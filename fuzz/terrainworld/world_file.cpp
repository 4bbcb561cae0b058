// Any bytes as a world file: loaded from a memory file into a fresh world with a listener that
// reads a little of every chunk it is handed, then the world is shut down.
#include "Core/RootServer.h"
#include "TerrainWorld/TWorldLoaderStream.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ICustomLoad.h"
#include "resvault/resvault.h"

#include "../HeadlessServer.h"
#include "../MemoryFile.h"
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
        return vfuzz::MakeHeadlessServer("FuzzWorldFile");
    }();
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    vfuzz::QuietLog();
    Server();
    if (size == 0 || !vfuzz::AddMemoryFile("fuzz.vwd", data, size))
        return 0;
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
