// The demo level's terrain world: either its own (the world globals, a world from the default
// creator, initialised and loaded from "levels\demo\demo.vwd" with a reader of the game's chunks
// that logs them, and a line on what the world holds; each frame of the scene the world is drawn by
// the world frame from a camera walking slowly through its first room), or the world of the level
// the application loaded, borrowed: the level draws it, listens to its messages and keeps its
// clock, and deletes it; the demo's machines, pane and marks act on it meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Visibility/Camera.h"
#include "game/tests/showcase/DemoFigureMark.h"
#include "game/tests/showcase/DemoFlag.h"
#include "game/tests/showcase/DemoGlassPane.h"
#include "game/DemoScale.h"
#include "game/tests/showcase/DemoWeather.h"
#include "game/tests/showcase/DemoRagdoll.h"
#include "game/tests/showcase/DemoVehicle.h"
#include "game/tests/showcase/DemoVirtualRagdoll.h"
#include "game/tests/showcase/DemoWorldMessages.h"

namespace Vesk
{
class TerrainWorld;
}

namespace Vesk::kavrel
{

inline constexpr const char* kDemoWorldFile = "levels\\demo\\demo.vwd";
// The headless run's pictures of the game's frames (the level's world and the scenes beneath it,
// before the UI), written to the user folder as "frame<N>.bmp".
inline constexpr uint32_t kLevelShotFrames[] = {60, 120};
inline constexpr const char* kLevelShotPrefix = "frame";
// The headless run's step of the level's clock each frame, whatever time the frame took: frame 60
// is 2.4 s into the walk, the camera just inside the store room and the pane broken.
inline constexpr float kHeadlessLevelStep = 0.04f;

class DemoTerrainWorld
{
public:
    // With a level's world the file is not read: that world is borrowed instead.
    explicit DemoTerrainWorld(const char* fileName = kDemoWorldFile, TerrainWorld* levelWorld = nullptr);
    ~DemoTerrainWorld();
    DemoTerrainWorld(const DemoTerrainWorld&) = delete;
    DemoTerrainWorld& operator=(const DemoTerrainWorld&) = delete;

    bool Loaded() const { return m_Loaded; }
    // The world is a level's, borrowed (and not drawn, shut down or deleted here).
    bool Borrowed() const { return m_Borrowed; }
    // Lets go of a borrowed world before its level deletes it: the pane goes and no world is left.
    void Release();
    // After a release, borrows the world of the level that came next (a loaded saved game's): the
    // scenes that run with the frames (pane, marked figure, weather, ragdolls, flag) start again on
    // it, from the walk's present time; the crates, machines and breakable ran on the first world.
    // False (nothing done) unless this borrowed a world before and holds none now. A kept falling
    // figure's record (DemoRagdoll::Save) brings that figure back instead of a standing one.
    bool BorrowNext(TerrainWorld* levelWorld, const std::vector<uint8_t>* keptFigure = nullptr);
    TerrainWorld* World() const { return m_World; }
    // The game's chunks the listener was handed.
    int32_t GameChunks() const { return m_GameChunks; }
    // Culls and draws the world for this frame (inside the frame's drawing); nothing when the
    // world did not load. A borrowed world is only timed (the pane, the shot): its level draws it.
    void Frame(float dt);
    // From now on each frame advances the level's clock by seconds instead of the frame's time
    // (0: the frame's time again).
    void SetFixedStep(float seconds) { m_FixedStep = seconds; }
    uint32_t Frames() const { return m_Frames; }
    // Where the walk's camera is at time t: from the first room's middle out through its way to the
    // open (the portal toward the outdoors, else its far wall) and on beyond it.
    Vector3 WalkEye(float t) const;
    // The level's listener of the world's messages, and what the demo's projector change gave.
    const DemoMessageLog& Messages() const { return m_Messages; }
    const DemoProjectorResult& Projector() const { return m_Projector; }
    // The store room's window pane, broken two seconds into the walk (null without a world).
    const DemoGlassPane* Pane() const { return m_Pane.get(); }
    // The figure in the hall with a skinned decal on it (null without a world).
    const DemoFigureMark* FigureMark() const { return m_FigureMark.get(); }
    // The flag on the pole (null without a world).
    const DemoFlag* Flag() const { return m_Flag.get(); }
    // The car driving its circle outside (null without a world).
    const DemoVehicle* Vehicle() const { return m_Vehicle.get(); }
    // The falling figure (null without a world).
    const DemoRagdoll* Ragdoll() const { return m_Ragdoll.get(); }

private:
    // The demo's run on the loaded world: crates, machines, the breakable, the pane, the walk's
    // way; messages and the projector only on a world of its own (a level listens to its own).
    void Begin();
    void BeginScenes(const std::vector<uint8_t>* keptFigure = nullptr);

    TerrainWorld* m_World = nullptr;
    bool m_Loaded = false;
    bool m_Borrowed = false;
    bool m_OwnGlobals = false;
    int32_t m_GameChunks = 0;
    Camera m_Camera;
    Vector3 m_Start{Vector3(0.0f, 2.0f, 0.0f) * kDemoScale};
    Vector3 m_Exit{Vector3(0.0f, 2.0f, 10.0f) * kDemoScale};
    float m_Time = 0.0f;
    float m_FixedStep = 0.0f;
    uint32_t m_Frames = 0;
    DemoMessageLog m_Messages;
    DemoProjectorResult m_Projector;
    std::unique_ptr<DemoGlassPane> m_Pane;
    std::unique_ptr<DemoFigureMark> m_FigureMark;
    std::unique_ptr<DemoWeather> m_Weather;
    std::unique_ptr<DemoRagdoll> m_Ragdoll; // the falling figure
    std::unique_ptr<DemoVirtualRagdoll> m_VirtualRagdoll; // the posed figure
    std::unique_ptr<DemoFlag> m_Flag;                     // the flag on its pole
    std::unique_ptr<DemoVehicle> m_Vehicle;               // the car
};

} // namespace Vesk::kavrel
