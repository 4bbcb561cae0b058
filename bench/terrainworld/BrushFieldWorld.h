// What the terrain world's benchmarks share: the engine started headless with a render server
// (the log goes nowhere), files kept in memory, and a generated world of one box model placed
// as a square field of brushes outdoors, loaded from a world file made by the world writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/GlobalObject.h"
#include "Core/LoadBuffer.h"
#include "Core/Log.h"
#include "Core/OutputDevice.h"
#include "Core/RootServer.h"
#include "Core/VScriptSave.h"
#include "Platform/window/Window.h"
#include "RenderSystem/RenderServer.h"
#include "TerrainWorld/TerrainWorld.h"
#include "resvault/resvault.h"
#include "world/BreakableWriters.h"
#include "world/BrushWriters.h"
#include "world/WorldChunkWriters.h"
#include "world/WorldFileWriter.h"

namespace vbench
{

[[noreturn]] inline void Fail(const char* bench, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", bench, what);
    std::abort();
}

inline void AddMemoryFile(const char* bench, const char* name, const Vesk::worldfile::Bytes& bytes)
{
    void* block = std::malloc(bytes.size());
    std::memcpy(block, bytes.data(), bytes.size());
    if (::VFS_AddMemoryFile(name, block, int(bytes.size())) != 1)
        Fail(bench, "a memory file could not be added");
}

// Once per process (later calls do nothing): global objects, the root server, the load buffer and
// a render server on the headless device in a small window.
inline void StartHeadlessEngine(const char* bench)
{
    using namespace Vesk;
    static bool started = false;
    if (started)
        return;
    started = true;
    struct NullDevice : OutputDevice
    {
        void Write(const char*) override {}
    };
    static NullDevice quiet;
    SetLogOutputDevice(&quiet);
    GlobalObjectManager::Build();
    new RootServer(); // kept for the life of the process
    LoadBuffer::Initialize(1u << 24);
    window::RegisterClassEx("BenchWorld", window::DefWindowProc);
    window::HWND hwnd = window::CreateWindow("BenchWorld", "bench", window::WS_CAPTION, 0, 0, 64, 48);
    auto* server = new RenderServer(hwnd);
    const DisplayModeRequest mode = {64, 48, D3DFMT_X8R8G8B8, 32, D3DFMT_D24S8, 0};
    if (!server->Initialize(nullptr, -1) || !server->SetDisplayMode(&mode, hwnd, 0, RenderServer::VF_WINDOWED))
        Fail(bench, "no render server");
}

// A field of side x side brushes of the box from lo to hi, spaced `spacing` apart from the corner
// (x0, z0) at height y, in a 256 x 256 world whose quad tree has `subdiv` cells a side.
struct BrushField
{
    Vesk::worldfile::Vec3 lo{}, hi{};
    int32_t side = 0;
    float spacing = 0.0f, x0 = 0.0f, z0 = 0.0f, y = 0.0f;
    int32_t subdiv = 32;
};

inline Vesk::TerrainWorld* LoadBrushField(const char* bench, const BrushField& field)
{
    using namespace Vesk;
    AddMemoryFile(bench, "benchbox.vmf", worldfile::BoxModelFile(field.lo, field.hi));
    std::vector<worldfile::BrushDesc> brushes;
    for (int32_t i = 0; i < field.side * field.side; ++i)
    {
        worldfile::BrushDesc b;
        b.saveId = uint32_t(i + 1);
        b.name = "benchbox.vmf";
        b.position = {field.x0 + field.spacing * float(i % field.side), field.y,
                      field.z0 + field.spacing * float(i / field.side)};
        brushes.push_back(b);
    }
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    VScriptSave::Block* qt = root.NewBlock("QuadTree");
    qt->NewKey("AreaWidth")->AddFloat(256.0f);
    qt->NewKey("AreaLength")->AddFloat(256.0f);
    qt->NewKey("MinHeight")->AddFloat(-10.0f);
    qt->NewKey("MaxHeight")->AddFloat(50.0f);
    qt->NewKey("Subdiv")->AddInt(field.subdiv);
    worldfile::WorldComposer file;
    file.AddChunk(worldfile::ChunkTag("PROP"), worldfile::PropertiesChunk(root));
    file.AddChunk(worldfile::ChunkTag("BRSH"), worldfile::BrushesPayload(brushes));
    AddMemoryFile(bench, "bench.vwd", file.Build());
    auto* world = new TerrainWorld();
    if (!world->Load("bench.vwd", nullptr) || world->m_NumBrushes != field.side * field.side)
        Fail(bench, "the world did not load");
    return world;
}

} // namespace vbench
