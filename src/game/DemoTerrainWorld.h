// The demo level's terrain world, until the level loads it itself: the world globals, a world from
// the default creator, initialised and loaded from "levels\demo\demo.vwd" with a reader of the
// game's chunks that logs them, and a line on what the world holds. The game keeps drawing with
// the small world; this one is not drawn yet.
#pragma once

#include <cstdint>

namespace Vesk
{
class TerrainWorld;
}

namespace Vesk::kavrel
{

inline constexpr const char* kDemoWorldFile = "levels\\demo\\demo.vwd";

class DemoTerrainWorld
{
public:
    explicit DemoTerrainWorld(const char* fileName = kDemoWorldFile);
    ~DemoTerrainWorld();
    DemoTerrainWorld(const DemoTerrainWorld&) = delete;
    DemoTerrainWorld& operator=(const DemoTerrainWorld&) = delete;

    bool Loaded() const { return m_Loaded; }
    TerrainWorld* World() const { return m_World; }
    // The game's chunks the listener was handed.
    int32_t GameChunks() const { return m_GameChunks; }

private:
    TerrainWorld* m_World = nullptr;
    bool m_Loaded = false;
    bool m_OwnGlobals = false;
    int32_t m_GameChunks = 0;
};

} // namespace Vesk::kavrel
