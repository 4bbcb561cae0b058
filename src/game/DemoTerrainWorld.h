// The demo level's terrain world, until the level loads it itself: the world globals, a world from
// the default creator, initialised and loaded from "levels\demo\demo.vwd" with a reader of the
// game's chunks that logs them, and a line on what the world holds. Each frame of the scene the
// world is drawn through its stand-in renderer from a camera walking slowly through its first
// room.
#pragma once

#include <cstdint>

#include "Visibility/Camera.h"
#include "game/DemoWorldMessages.h"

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
    // Culls and draws the world for this frame (inside the frame's drawing); nothing when the
    // world did not load.
    void Frame(float dt);
    uint32_t Frames() const { return m_Frames; }
    // The level's listener of the world's messages, and what the demo's projector change gave.
    const DemoMessageLog& Messages() const { return m_Messages; }
    const DemoProjectorResult& Projector() const { return m_Projector; }

private:
    TerrainWorld* m_World = nullptr;
    bool m_Loaded = false;
    bool m_OwnGlobals = false;
    int32_t m_GameChunks = 0;
    Camera m_Camera;
    Vector3 m_Start{0.0f, 2.0f, 0.0f};
    float m_Time = 0.0f;
    uint32_t m_Frames = 0;
    DemoMessageLog m_Messages;
    DemoProjectorResult m_Projector;
};

} // namespace Vesk::kavrel
