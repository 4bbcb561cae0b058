// The figure's character animation in the demo frame: the figure's model bound to an instance,
// its character configuration's animator and a context on it. The walk loops on the body and,
// in step, on the upper body (channel 0); every few seconds a wave fades in on the upper body's
// channel 1 and hands back to the walk at its end. Footsteps attached to the walk are logged.
#pragma once

#include "Animation/VmfAnimator.h"
#include "Core/VScript.h"
#include "MeshSystem/VmfModelContext.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Vesk::kavrel
{

class FigureAnimation
{
public:
    static constexpr float kWaveEvery = 3.0f; // seconds between waves

    // Reads the figure's character configuration from the data root and binds it to the figure's
    // instance given (or, without one, to an instance of the figure's model of its own); what is
    // missing is warned about and the figure is left as it is.
    explicit FigureAnimation(VmfModelContext* figure = nullptr);
    ~FigureAnimation();
    FigureAnimation(const FigureAnimation&) = delete;
    FigureAnimation& operator=(const FigureAnimation&) = delete;

    bool Ready() const { return m_Ready; }
    // One frame: the context's update, then the blend written into the figure's pose (its bone
    // and mesh matrices; the owner places the instance afterwards).
    void Step(float dt);
    int32_t Footsteps() const { return m_Footsteps; }
    int32_t Waves() const { return m_Waves; }
    // Told of each footstep after it is logged, with true for the left foot.
    void SetFootstepListener(std::function<void(bool left)> listener) { m_OnFootstep = std::move(listener); }

private:
    static void OnEvent(VmfAnimator::Context* context, int32_t id, int32_t blender, float past, void* user);

    VmfModelContext m_Own;
    VmfModelContext* m_Figure = nullptr;
    VScript m_Config;
    VmfAnimator m_Animator;
    std::unique_ptr<VmfAnimator::BlenderContainer[]> m_Containers;
    VmfAnimator::Context m_Context;
    VmfAnimator::Notification m_Steps[2];
    int32_t m_Body = -1, m_Upper = -1, m_Walk = -1, m_Wave = -1;
    float m_SinceWave = 0.0f;
    int32_t m_Footsteps = 0;
    int32_t m_Waves = 0;
    bool m_Ready = false;
    std::function<void(bool left)> m_OnFootstep;
};

} // namespace Vesk::kavrel
