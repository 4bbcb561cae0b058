// The demo level's changeable state, until the level saves it itself: at start a flare over the
// hall and a scorch decal on its floor are placed and the saved state stream of the demo data is
// loaded; at exit the world's threads are suspended, its state is saved into the user folder and
// read back into a fresh world of the same level, and the threads resume.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vesk
{
class TerrainWorld;
class Texture;
} // namespace Vesk

namespace Vesk::kavrel
{

inline constexpr const char* kDemoWorldStateFile = "levels\\demo\\demo.vws";
inline constexpr const char* kDemoFlareTexture = "textures\\flare.dds";
inline constexpr const char* kDemoDecalTexture = "textures\\decal_scorch.dds";

class DemoWorldState
{
public:
    // world may be null (no level loaded): nothing is done then. savePath: where the exit's save
    // goes (empty: no save at exit).
    DemoWorldState(TerrainWorld* world, std::string savePath, const char* worldFile,
                   const char* stateFile = kDemoWorldStateFile);
    ~DemoWorldState();
    DemoWorldState(const DemoWorldState&) = delete;
    DemoWorldState& operator=(const DemoWorldState&) = delete;

    bool FlarePlaced() const { return m_Flare != 0 && m_Flare != 0xFFFFFFFFu; }
    int32_t DecalPieces() const { return m_DecalPieces; }
    bool StateLoaded() const { return m_StateLoaded; }

    // Suspends the world's threads, saves its state, reads it into a fresh world of the level and
    // resumes; true when both the save and the read succeeded.
    bool SaveAndReadBack();

private:
    TerrainWorld* m_World;
    std::string m_SavePath;
    std::string m_WorldFile;
    Texture* m_DecalTexture = nullptr;
    uint32_t m_Flare = 0;
    int32_t m_DecalPieces = 0;
    bool m_StateLoaded = false;
};

// The demo's state for the level's world, saving at exit into the user folder ("demo_world.sav";
// no save without a user folder).
std::unique_ptr<DemoWorldState> MakeDemoWorldState(TerrainWorld* world, const char* userFolder);

// Reads a world-state stream (the world's chunks inside one enclosing chunk) into the world.
bool LoadWorldStateFile(TerrainWorld& world, const char* path, uint32_t loadKind);

} // namespace Vesk::kavrel
