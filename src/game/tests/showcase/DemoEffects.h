// The demo's visual effects: the effect manager with the definitions of "Scripts\Effects" and the
// demo library, a looping plume that follows a node (the figure), a burst ring every few seconds,
// and the particle renderer that draws them over the frame's scene.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "EffectSystem/ParticleRender.h"
#include "Visibility/Camera.h"

namespace Vesk
{
class EffectManager;
class IEffect;
class INode;
} // namespace Vesk

namespace Vesk::kavrel
{

class DemoEffects
{
public:
    // Seconds between two bursts.
    static constexpr float kBurstInterval = 3.0f;

    // Makes the manager and loads the definitions; the particle renderer is set up when the
    // render server exists (without it the effects run but are not drawn).
    DemoEffects();
    ~DemoEffects();
    DemoEffects(const DemoEffects&) = delete;
    DemoEffects& operator=(const DemoEffects&) = delete;

    int32_t Definitions() const;
    bool CanDraw() const { return m_RenderReady; }
    // Starts the plume on the node (it must outlive this object); false when the plume is missing.
    bool AttachPlume(INode* node);
    // Advances every effect by dt seconds, plays a burst when one is due, gives back the finished
    // ones, and draws the rest with the demo's camera (the frame's picture must be open).
    void Frame(float dt);

    uint32_t Bursts() const { return m_Bursts; }
    int32_t LiveEffects() const { return int32_t(m_Effects.size()); }
    IEffect* Plume() const { return m_Plume; }
    int32_t QueuedEmitters() const { return m_Queued; }

private:
    std::unique_ptr<EffectManager> m_Own; // made here when the application has none
    EffectManager* m_Manager = nullptr;
    ParticleRender m_Render;
    bool m_RenderReady = false;
    Camera m_Camera;
    IEffect* m_Plume = nullptr;
    std::vector<IEffect*> m_Effects;
    float m_Time = 0.0f;
    float m_NextBurst = 0.5f;
    uint32_t m_Bursts = 0;
    int32_t m_Queued = 0;
};

} // namespace Vesk::kavrel
