// The demo level's ground and sky: the landscape and the sky dome from the level's world
// properties ("levels\demo\world.veskvs"), seen through the cinematic fly-over, which at its end
// blends to a camera that circles the ground. Drawn at the start of each demo frame, behind the
// rest of the picture (the depth buffer is cleared after them). The level's explosion
// definitions are loaded and counted. The figure walks over the ground, leaving footprints.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/VScript.h"
#include "Landscape/LandScape.h"
#include "Landscape/SkyDome.h"
#include "Visibility/Camera.h"
#include "Visibility/CinematicCamera.h"
#include "game/tests/showcase/FigureWalk.h"

namespace Vesk::kavrel
{

class DemoLandscape
{
public:
    DemoLandscape();
    ~DemoLandscape();
    DemoLandscape(const DemoLandscape&) = delete;
    DemoLandscape& operator=(const DemoLandscape&) = delete;

    bool Ready() const { return m_Land != nullptr; }
    bool HasSky() const { return m_Sky.HasGeometry(); }
    int32_t GetNumExplosionModels() const { return m_NumExplosionModels; }
    // Moves the camera by the frame's time and draws sky and ground; the depth buffer is cleared
    // after them.
    void Frame(float dt);
    int32_t GetLeavesDrawn() const { return m_LeavesDrawn; }
    const Camera& GetCamera() const { return m_Camera; }
    bool IsFollowing() const { return m_Following; }
    // A footstep of the figure's animation: a footprint where the walking figure stands.
    void Footstep(bool left);
    // The figure walking over the ground, null without ground.
    const FigureWalk* GetWalk() const { return m_Walk.get(); }

private:
    VScript m_World;
    LandScape* m_Land = nullptr;
    SkyDome m_Sky;
    CinematicCamera m_Flyover;
    bool m_HasFlyover = false;
    Camera m_Camera;
    int32_t m_Cursors[CinematicCamera::NUM_TRACKS] = {-1, -1, -1, -1, -1};
    std::vector<LandScape::RenderLeaf> m_Leafs;
    float m_Time = 0.0f;
    bool m_Following = false;
    int32_t m_LeavesDrawn = 0;
    uint32_t m_Frames = 0;
    int32_t m_NumExplosionModels = 0;
    std::unique_ptr<FigureWalk> m_Walk; // before the landscape goes: its footprints are in the leaves
};

} // namespace Vesk::kavrel
