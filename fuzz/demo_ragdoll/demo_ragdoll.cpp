// The input is the record of the demo figure's chunk in a saved world state, brought back into the
// demo level's world (loaded once). A refused record leaves the world as it was; a record that is
// taken gives a figure whose own record is taken again, and which leaves the world as it was when
// it goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AI/tests/AI_MemoryStreams.h"
#include "Collision/Collision.h"
#include "Core/LoadBuffer.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "PhysicsConfig.h"
#include "TerrainWorld/TWorldPhysicsManager.h"
#include "TerrainWorld/TerrainWorld.h"
#include "game/tests/showcase/DemoRagdoll.h"
#include "game/tests/showcase/DemoTerrainWorld.h"
#include "landscape/LandscapeDemo.h"
#include "mesh/MeshDemo.h"
#include "objects/ActorWriters.h"
#include "resvault/resvault.h"
#include "world/WorldDemo.h"

#include "../EngineGlobals.h"
#include "../HeadlessServer.h"
#include "../MemoryFile.h"

namespace
{

using namespace Vesk;
using namespace Vesk::kavrel;

void Add(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (!vfuzz::AddMemoryFile(path.c_str(), bytes.data(), bytes.size()))
        __builtin_trap();
}

// The demo level's world with the files it and the figure's model read, and the physics
// configuration the figure's ragdoll takes its template and material from.
TerrainWorld& World()
{
    static DemoTerrainWorld* level = []
    {
        vfuzz::StartEngineGlobals();
        new RootServer();
        vfuzz::MakeHeadlessServer("FuzzDemoRagdoll");
        if (!LoadBuffer::IsInitialized())
            LoadBuffer::Initialize(1 << 22);
        for (const worldfile::WorldDemoFile& f : worldfile::WorldDemoFiles())
            Add(f.path, f.bytes);
        for (const writers::DemoFile& f : writers::ModelDemoFiles())
            Add(f.path, f.data);
        for (const objwriters::ObjectDemoFile& f : objwriters::ActorDemoFiles())
            Add(f.path, f.bytes);
        for (const landscape::DemoFile& f : landscape::LandscapeDemoFiles())
            Add(f.path, f.bytes);
        InitCollisionTables();
        physicsconfig::Block root(physicsconfig::Block::Root{});
        physicsconfig::BuildDemoConfig(root);
        static const std::vector<uint8_t> image = physicsconfig::ImageBytes(root);
        static VScript script;
        const VScriptBlock* block = script.Load(image.data(), uint32_t(image.size()), "demo physics");
        if (block == nullptr || !TPhysicsManager::m_Sg->LoadFromBlock(block))
            __builtin_trap();
        auto* made = new DemoTerrainWorld(worldfile::kDemoWorldFilePath);
        if (!made->Loaded())
            __builtin_trap();
        return made;
    }();
    return *level->World();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    TerrainWorld& world = World();
    const int32_t nodes = world.GetNumNodes();
    const std::vector<uint8_t> record(bytes, bytes + size);
    std::unique_ptr<DemoRagdoll> kept = DemoRagdoll::Restore(&world, record);
    if (kept == nullptr)
    {
        if (world.GetNumNodes() != nodes)
            std::abort();
        return 0;
    }
    if (!kept->Restored() || kept->Ragdoll() == nullptr || world.GetNumNodes() != nodes + 1)
        std::abort();
    kavrel::ai::test::MemorySave save;
    if (!kept->Save(save))
        std::abort();
    kept.reset();
    if (world.GetNumNodes() != nodes)
        std::abort();
    kept = DemoRagdoll::Restore(&world, save.bytes);
    if (kept == nullptr)
        std::abort();
    kept.reset();
    if (world.GetNumNodes() != nodes)
        std::abort();
    return 0;
}
