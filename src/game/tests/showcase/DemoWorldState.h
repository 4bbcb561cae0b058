// The demo level's changeable state, until the level saves it itself: at start a flare over the
// hall and a scorch decal on its floor are placed and the saved state stream of the demo data is
// loaded; at exit the world's threads are suspended, its state is saved into the user folder and
// read back into a fresh world of the same level, and the threads resume. The demo's fallen figure,
// which the world's own chunks do not hold, goes into the saved state as a chunk of its own and comes
// back with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vesk
{
class TerrainWorld;
class Texture;
} // namespace Vesk

namespace Vesk::kavrel
{

class DemoRagdoll;

inline constexpr const char* kDemoWorldStateFile = "levels\\demo\\demo.vws";
inline constexpr const char* kDemoFlareTexture = "textures\\flare.dds";
inline constexpr const char* kDemoDecalTexture = "textures\\decal_scorch.dds";

class DemoWorldState
{
public:
    // world may be null (no level loaded): nothing is done then. savePath: where the exit's save
    // goes (empty: no save at exit). Without the marks, neither the flare, the decal nor the state
    // file go into the world: only the exit's save and read-back are done.
    DemoWorldState(TerrainWorld* world, std::string savePath, const char* worldFile,
                   const char* stateFile = kDemoWorldStateFile, bool placeMarks = true);
    ~DemoWorldState();
    DemoWorldState(const DemoWorldState&) = delete;
    DemoWorldState& operator=(const DemoWorldState&) = delete;

    bool FlarePlaced() const { return m_Flare != 0 && m_Flare != 0xFFFFFFFFu; }
    int32_t DecalPieces() const { return m_DecalPieces; }
    bool StateLoaded() const { return m_StateLoaded; }
    // The exit's save keeps the falling figure the function gives at that moment (none when it gives
    // null or the figure has not fallen); the figure's record is read back with the state.
    void KeepFigure(std::function<const DemoRagdoll*()> figure) { m_KeptFigure = std::move(figure); }
    // After SaveAndReadBack: whether the figure was kept, and came back where it lay.
    bool FigureKept() const { return m_FigureKept; }
    bool FigureReadBack() const { return m_FigureReadBack; }

    // Suspends the world's threads, saves its state, reads it into a fresh world of the level and
    // resumes; true when both the save and the read succeeded.
    bool SaveAndReadBack();
    // The exit's save and read-back, done once (here or at the latest by the destructor); its result.
    bool SaveAtExit();
    // The kept figure's record as the last read-back found it, when it brought the figure back where
    // it lay (empty otherwise).
    const std::vector<uint8_t>& KeptRecord() const { return m_KeptRecord; }

private:
    // The kept figure restored from the saved file into the fresh world, checked against the figure.
    bool ReadBackFigure(TerrainWorld& fresh, const DemoRagdoll& figure);

    TerrainWorld* m_World;
    std::function<const DemoRagdoll*()> m_KeptFigure;
    std::string m_SavePath;
    std::string m_WorldFile;
    Texture* m_DecalTexture = nullptr;
    uint32_t m_Flare = 0;
    int32_t m_DecalPieces = 0;
    bool m_StateLoaded = false;
    bool m_FigureKept = false;
    bool m_FigureReadBack = false;
    bool m_ExitDone = false;
    bool m_ExitSaved = false;
    std::vector<uint8_t> m_KeptRecord;
};

// The demo's state for the level's world, saving at exit into the user folder ("demo_world.sav";
// no save without a user folder). The world of a next level (a saved game's) has its state from the
// saved game: it gets only the exit's save.
std::unique_ptr<DemoWorldState> MakeDemoWorldState(TerrainWorld* world, const char* userFolder,
                                                   bool nextLevel = false);

// Reads a world-state stream (the world's chunks inside one enclosing chunk) into the world.
bool LoadWorldStateFile(TerrainWorld& world, const char* path, uint32_t loadKind);

// The body of the kept figure's chunk in a world-state file (false, out emptied, when the file has
// none or cannot be read; a chunk cut short by the file's end is not found).
bool ReadKeptFigure(const char* path, uint32_t loadKind, std::vector<uint8_t>& out);

} // namespace Vesk::kavrel
