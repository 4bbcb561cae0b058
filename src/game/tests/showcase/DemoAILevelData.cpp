/*
 * Feeds the AI manager its start data from two demo files: it walks the world file's chunks to the
 * global AI one, then has the manager load the zones file. The data root has to be set up before
 * the manager is initialized, and the hand-over follows once that has succeeded.
 */
#include "game/tests/showcase/DemoAILevelData.h"

#include "AI/manager/AI_IManager.h"
#include "AI/manager/AI_LevelData.h"
#include "Core/ILoad.h"
#include "Core/Log.h"
#include "Core/RootServer.h"

namespace Vesk::kavrel
{

namespace
{
constexpr const char* kWorldFile = "levels\\demo\\demo.vwd";
constexpr const char* kZonesFile = "levels\\demo\\zones.veskvs";
constexpr uint32_t kWorldMagic = 0x4457564B; // "KVWD" read little-endian
} // namespace

void PrepareDemoAIRoots()
{
    if (g_opServerSingleton != nullptr && g_opServerSingleton->GetRootPath("game") == nullptr)
        g_opServerSingleton->SetRootPath("game", "");
}

bool HandDemoAIData(ai::IManager* manager)
{
    if (manager == nullptr)
        return false;
    ILoad* load = ILoad::CreateInterface(ILoad::KIND_VFS, kWorldFile);
    if (load == nullptr)
    {
        LogPrintf("AI: no demo world file %s", kWorldFile);
        return false;
    }
    bool found = false;
    bool loaded = false;
    uint32_t magic = 0;
    uint32_t header = 0;
    // The reads run left to right, so the chunks start after two dwords. A short file or a wrong
    // magic leaves found false and is logged like a missing chunk.
    if (load->ReadDword(magic) && magic == kWorldMagic && load->ReadDword(header))
    {
        while (!found && load->BeginChunk())
        {
            if (load->GetChunkTag() == ai::GLOBAL_AI_CHUNK_TAG)
            {
                found = true;
                loaded = manager->LoadGlobalData(load, 0, false);
            }
            // Closes skipped and matched chunks alike, so the next BeginChunk starts at a sibling.
            load->EndChunk();
        }
    }
    load->Release();
    if (!found)
        LogPrintf("AI: the demo world has no global AI chunk");
    else if (!loaded)
        LogWarning("WARNING: %s", "Can't load global ai data");
    if (!manager->LoadZones(kZonesFile))
        LogWarning("WARNING: Can't load ai zones: %s", kZonesFile);
    else
        LogPrintf("AI zones: %s", kZonesFile);
    // A zones failure only warns; the result speaks for the chunk alone.
    return loaded;
}

} // namespace Vesk::kavrel
