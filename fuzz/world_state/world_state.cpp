// Any bytes as a chunk file holding the world's part of a saved game, read through the core's
// load stream into a fresh small level (two rooms joined by a door, a lamp with its switch and
// three crates, the quad tree), which is then saved again and shut down.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "TerrainWorld/TerrainWorld.h"
#include "resvault/resvault.h"
#include "world/BrushWriters.h"
#include "world/VisAreaWriters.h"
#include "world/SmallLevelWriters.h"

#include "../HeadlessServer.h"
#include "../MemoryFile.h"
#include "../QuietLog.h"
#include "../TempFile.h"

namespace
{

using namespace Vesk;
using namespace Vesk::worldfile;

Bytes LevelFile()
{
    std::vector<BrushDesc> brushes;
    for (uint32_t id = 1; id <= 4; ++id)
    {
        // Ids run from 1 to 4 and the brushes stand in a row at x = 2, 4, 6 and 8, all using the
        // one crate model.
        BrushDesc b;
        b.saveId = id;
        b.name = "crate.vmf";
        b.position = {2.0f * float(id), 0.5f, 3.0f};
        brushes.push_back(b);
    }
    // The first brush becomes the lamp by gaining a light switch sub-chunk, which leaves three
    // plain crates.
    brushes[0].subChunks = {BrushLightSwitchSub(2.0f, {0, 0, 0}, {0.0f, 1.0f, 0.0f})};
    WorldComposer file;
    file.AddChunk(ChunkTag("PROP"), QuadTreePropertiesChunk());
    // The hall ends at z = 10 where the cellar begins, and the door portal below is given that
    // same 10 as its last value, so it sits on the shared wall.
    file.AddChunk(ChunkTag("VISA"), VisAreasPayload({BoxRoomDesc("hall", {0, 0, 0}, {10, 4, 10}),
                                                     BoxRoomDesc("cellar", {0, 0, 10}, {10, 4, 20})}));
    file.AddChunk(ChunkTag("PRTL"), PortalsPayload({DoorPortalDesc(1, 0, 1, 4.0f, 0.0f, 6.0f, 3.0f, 10.0f)}));
    file.AddChunk(ChunkTag("BRSH"), BrushesPayload(brushes, 281, 1));
    return file.Build();
}

// The static initializer runs this setup once per process. The crate model and the level stay
// registered afterwards, because each input loads the level again into a new world.
void Start()
{
    static const bool started = []
    {
        new RootServer();
        vfuzz::MakeHeadlessServer("FuzzWorldState");
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        const Bytes model = CrateModelFile();
        vfuzz::AddMemoryFile("crate.vmf", model.data(), model.size());
        const Bytes level = LevelFile();
        vfuzz::AddMemoryFile("level.vwd", level.data(), level.size());
        return true;
    }();
    (void)started;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vfuzz::QuietLog();
    Start();
    if (size == 0 || !vfuzz::AddMemoryFile("fuzz.sav", data, size))
        return 0;
    auto* world = new TerrainWorld();
    if (world->Load("level.vwd", nullptr))
    {
        if (ILoad* load = ILoad::CreateInterface(ILoad::KIND_VFS, "fuzz.sav"))
        {
            // What LoadState makes of the record is not checked: the world is saved below even if
            // the chunk could not be opened or the state was only partly read.
            if (load->BeginChunk())
                world->LoadState(load);
            load->Release();
        }
        // The path is static, so one temporary file name serves every input of the process.
        static const std::string out = vfuzz::TempPath("fuzz_world_state_");
        if (ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, out.c_str()))
        {
            save->BeginChunk(ChunkTag("WRLD"));
            world->SaveState(save);
            save->EndChunk();
            save->Release();
        }
    }
    world->Shutdown();
    delete world;
    // Cleared after the world is gone, so pointers recorded while loading this input are not
    // carried into the next one.
    ILoad::ClearPointers();
    VFS_RemoveMemoryFile("fuzz.sav", 1);
    return 0;
}
