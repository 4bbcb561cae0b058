// The player's vision job: on the service thread it measures how well a player can be seen at
// his position (the light there, through the vision analyzer's probe or the world's light level)
// and hands the visibility (0..1, a float Variant) back to the player on the AI thread.
#pragma once

#include <cstdint>

#include "AI/AI_Component.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Manager;

class ComputeVisionAsyncWorker : public IAsyncWorker
{
public:
    // The job kind of a player's vision result.
    static constexpr uint32_t JOB_KIND = 0x30001;

    struct Probe
    {
        uint32_t mode = 1;
        Vector3 position{0.0f, 0.0f, 0.0f};
        // The light is scaled by the first parameter and raised by the second before it is
        // clamped to 0..1.
        float first = 1.0f;
        float second = 1.0f;
    };

    ComputeVisionAsyncWorker(Manager* manager, IAsyncCallback* callback, uint32_t request, const Probe& probe);

    uint32_t ServiceUpdate(utility::Variant* result) override;
    const Probe& GetProbe() const { return m_Probe; }

    // The visibility of a light level under the probe's parameters (0..1; NaN gives 0).
    static float VisibilityOfLight(float light, const Probe& probe);

private:
    Manager* m_Manager;
    Probe m_Probe;
};

} // namespace Vesk::kavrel::ai
