/*
 * Places the demo's flare and scorch, loads a saved state over them, and at exit writes the
 * world's state to a file and proves it by loading it into a second, temporary world. The file is
 * one enclosing chunk that holds the world's chunks and, when there is a fallen figure, that
 * figure's chunk beside them. Saving, reading the world and finding the figure are separate passes
 * over that file, each opening it anew. The world and whatever the figure callback refers to must
 * still be alive when the destructor runs, as it may start the save.
 */
#include "game/tests/showcase/DemoWorldState.h"

#include <algorithm>

#include "Core/ILoad.h"
#include "Core/ISave.h"
#include "Core/Log.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "TerrainWorld/NodeHumanRagdollCtrl.h"
#include "TerrainWorld/TWorldCreator.h"
#include "TerrainWorld/TWorldDecals.h"
#include "TerrainWorld/TerrainWorld.h"
#include "World/ICustomLoad.h"
#include "game/tests/showcase/DemoMachines.h"
#include "game/tests/showcase/DemoRagdoll.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoTerrainWorld.h"

namespace Vesk::kavrel
{

namespace
{
constexpr uint32_t kEnclosingChunk = TWorldTag("WRLD");

// The read-back world takes only the world's own chunks: a level's chunks (its objects, its AI)
// and its brushes' object parameters (doors, lifts, body-hiding places) belong to the level,
// which this fresh world has not.
class SkipGameChunks final : public ICustomLoad
{
public:
    // Both overrides report success without reading anything from the stream.
    bool Load(IFileStream*, uint32_t, uint32_t) override { return true; }
    bool LoadCustomParams(IFileStream*, TWorldModel*, uint32_t) override { return true; }
};
} // namespace

bool LoadWorldStateFile(TerrainWorld& world, const char* path, uint32_t loadKind)
{
    ILoad* load = ILoad::CreateInterface(loadKind, path);
    if (load == nullptr)
    {
        LogWarning("WARNING: The world state <%s> is not found", path);
        return false;
    }
    // The first chunk begun is the enclosing one; LoadState then reads what lies inside it and is
    // not tried when that chunk cannot be begun.
    const bool ok = load->BeginChunk() && world.LoadState(load);
    load->Release();
    ILoad::ClearPointers();
    if (!ok)
        LogWarning("WARNING: The world state <%s> is not read", path);
    return ok;
}

bool ReadKeptFigure(const char* path, uint32_t loadKind, std::vector<uint8_t>& out)
{
    out.clear();
    ILoad* load = ILoad::CreateInterface(loadKind, path);
    if (load == nullptr)
        return false;
    bool found = false;
    bool damaged = !load->BeginChunk();
    // Steps through the chunks inside the enclosing one, ending each before the next is begun, and
    // stops at the figure's chunk, at damage or at the enclosing chunk's end.
    while (!found && !damaged && !load->IsChunkEnd())
    {
        // A chunk whose size runs past the file is not begun.
        damaged = !load->BeginChunk();
        if (!damaged && load->GetChunkTag() == kDemoRagdollChunk)
        {
            out.resize(load->GetChunkSize());
            found = load->ReadBytes(out.data(), uint32_t(out.size()));
            // A short read counts as damage, which ends the loop and leads to the warning below.
            damaged = !found;
        }
        if (!damaged)
            load->EndChunk();
    }
    load->Release();
    ILoad::ClearPointers();
    if (damaged)
        LogWarning("WARNING: The world state <%s> is damaged: no kept figure is read from it", path);
    // Bytes of a failed read are dropped, so out is either the whole record or empty.
    if (!found)
        out.clear();
    return found;
}

DemoWorldState::DemoWorldState(TerrainWorld* world, std::string savePath, const char* worldFile,
                               const char* stateFile, bool placeMarks)
    : m_World(world), m_SavePath(std::move(savePath)), m_WorldFile(worldFile != nullptr ? worldFile : "")
{
    // The members are set by now, so a world without marks can still be saved at exit.
    if (m_World == nullptr || !placeMarks)
        return;
    // A flare under the hall's ceiling and a scorch on its floor.
    m_Flare = m_World->CreateFlare(kDemoFlareTexture, Vector3(-3.0f, 3.5f, -8.0f) * kDemoScale, 0xC0FFE0A0u,
                                   0.4f * kDemoScale, 0, 0);
    // Without a render server the texture stays null and the decal is still asked for.
    if (g_pRenderSg != nullptr)
        m_DecalTexture = g_pRenderSg->CreateTexture(kDemoDecalTexture);
    WorldDecalParams decal;
    decal.Position = Vector3(2.0f, 0.0f, -4.0f) * kDemoScale;
    decal.Direction = Vector3(0.0f, 1.0f, 0.0f);
    decal.Flags = DECAL_FLAG_DIRECTION;
    decal.Lifetime = 600.0f;
    decal.Width = decal.Height = 1.0f * kDemoScale;
    decal.DecalTexture = m_DecalTexture;
    m_DecalPieces = m_World->CreateDecal(&decal, nullptr);
    // The saved state goes in last, over a world that already has its flare and decal.
    m_StateLoaded = stateFile != nullptr && LoadWorldStateFile(*m_World, stateFile, ILoad::KIND_VFS);
    LogPrintf("World state: flare %s, decal %d piece(s), saved state %s", FlarePlaced() ? "placed" : "not placed",
              m_DecalPieces, m_StateLoaded ? "loaded" : "not loaded");
}

DemoWorldState::~DemoWorldState()
{
    // Goes through SaveAtExit, so a save already made by the owner is not repeated here.
    if (m_World != nullptr && !m_SavePath.empty())
        SaveAtExit();
    if (m_DecalTexture != nullptr)
        m_DecalTexture->Release();
}

bool DemoWorldState::SaveAtExit()
{
    if (!m_ExitDone)
    {
        // Set before the work starts: a failed save is not tried again, and later calls return the
        // stored result.
        m_ExitDone = true;
        m_ExitSaved = SaveAndReadBack();
    }
    return m_ExitSaved;
}

bool DemoWorldState::SaveAndReadBack()
{
    if (m_World == nullptr || m_SavePath.empty())
        return false;
    // From here on failures are kept in flags, not returned early, so that ResumeThreads at the
    // end is reached.
    m_World->SuspendThreads(0x3); // the cull thread and the physics pass
    LogDemoMachines(*m_World, "saved");
    const DemoRagdoll* figure = m_KeptFigure ? m_KeptFigure() : nullptr;
    // The last run's results are cleared first, so a save that fails does not leave an older
    // record or flag standing.
    m_FigureKept = m_FigureReadBack = false;
    m_KeptRecord.clear();
    bool saved = false;
    if (ISave* save = ISave::CreateInterface(ISave::KIND_DEFAULT, m_SavePath.c_str()))
    {
        save->BeginChunk(kEnclosingChunk);
        saved = m_World->SaveState(save);
        // A figure without a ragdoll is left out, and that is no failure; one that has a ragdoll
        // but cannot be written makes the whole save fail.
        if (figure != nullptr && figure->Ragdoll() != nullptr)
        {
            // Written inside the enclosing chunk, next to the world's own, because ReadKeptFigure
            // looks for it there.
            save->BeginChunk(kDemoRagdollChunk);
            m_FigureKept = figure->Save(*save);
            save->EndChunk();
            saved = saved && m_FigureKept;
        }
        save->EndChunk();
        // Close stands first in the condition so that the file is closed even when an earlier step
        // has failed.
        saved = save->Close() && saved;
        save->Release();
    }
    bool read = false;
    if (!saved)
        LogWarning("WARNING: The world state is not saved to <%s>", m_SavePath.c_str());
    else if (WorldCreator* creator = g_DefaultWorldCreator)
    {
        auto* fresh = dynamic_cast<TerrainWorld*>(creator->Create());
        SkipGameChunks skip;
        // Each step needs the one before it: the world is initialised, then loaded from the
        // level's file, and only then given the saved state.
        if (fresh != nullptr && fresh->Initialize() && fresh->Load(m_WorldFile.c_str(), &skip))
            read = LoadWorldStateFile(*fresh, m_SavePath.c_str(), ILoad::KIND_FILE);
        if (read)
            LogDemoMachines(*fresh, "read back");
        // m_FigureKept is true only when figure was not null, so the dereference holds.
        if (read && m_FigureKept)
            m_FigureReadBack = ReadBackFigure(*fresh, *figure);
        if (fresh != nullptr)
        {
            if (read)
                LogPrintf("World state: saved to <%s> and read back into a fresh world (%d decal record(s))",
                          m_SavePath.c_str(), fresh->GetDecalState().GetNumPersistent());
            // Runs also when the loading failed half way, so the temporary world is shut down
            // before it is deleted in either case.
            fresh->Shutdown();
            delete fresh;
        }
    }
    m_World->ResumeThreads(0x1);
    // The figure's read-back is not part of this result; FigureReadBack tells it separately.
    return saved && read;
}

bool DemoWorldState::ReadBackFigure(TerrainWorld& fresh, const DemoRagdoll& figure)
{
    std::vector<uint8_t> record;
    if (!ReadKeptFigure(m_SavePath.c_str(), ILoad::KIND_FILE, record))
    {
        LogWarning("WARNING: The kept figure is not found in <%s>", m_SavePath.c_str());
        return false;
    }
    // The restored ragdoll lives in the fresh world and goes when this function returns, before
    // the caller shuts that world down.
    const std::unique_ptr<DemoRagdoll> kept = DemoRagdoll::Restore(&fresh, record);
    if (kept == nullptr)
        return false;
    // Every body where it was, to the bit: the record holds their places as they were.
    float worst = 0.0f;
    // Only positions are compared, not orientations. The largest distance decides: one body 0.01
    // away makes worst 0.01, and the record is not kept.
    for (int32_t i = 0; i < NodeHumanRagdollCtrl::NUM_BODIES; ++i)
        worst = std::max(
            worst, (kept->Ragdoll()->GetBody(i).GetPosition() - figure.Ragdoll()->GetBody(i).GetPosition())
                       .GetLength());
    const bool same = worst == 0.0f;
    if (same)
    {
        LogPrintf("World state: the figure read back where it lay (its ten bodies in their places)");
        m_KeptRecord = std::move(record);
    }
    else
        LogWarning("WARNING: The kept figure is read back %.3f away from where it lay", double(worst));
    return same;
}

std::unique_ptr<DemoWorldState> MakeDemoWorldState(TerrainWorld* world, const char* userFolder,
                                                   bool nextLevel)
{
    // Left empty without a user folder, which turns the exit's save off.
    std::string savePath;
    if (userFolder != nullptr && userFolder[0] != '\0')
        savePath = std::string(userFolder) + "/demo_world.sav";
    // The fresh world of the exit's read-back is loaded from the file this world came from (a
    // level's own file when the world is a level's).
    const char* worldFile = world != nullptr && world->GetWorldFileName() != nullptr && world->GetWorldFileName()[0] != 0
                                ? world->GetWorldFileName()
                                : kDemoWorldFile;
    if (nextLevel)
        return std::make_unique<DemoWorldState>(world, savePath, worldFile, nullptr, false);
    return std::make_unique<DemoWorldState>(world, savePath, worldFile);
}

} // namespace Vesk::kavrel
