// Any bytes as a base head file: what loads is sampled at times across and beyond the curve.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "AI/npc/AI_HeadEffect.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    if (size > (1u << 20))
        return 0;
    auto effect = std::make_unique<HeadEffect>();
    if (!LoadBaseHeadData(*effect, reinterpret_cast<const char*>(data), uint32_t(size), "fuzz"))
        return 0;
    for (float t : {-1e9f, -3.5f, 0.0f, 0.25f, 1.0f, 511.9f, 1e9f, effect->Duration, -effect->Duration})
    {
        const float yaw = SampleYaw(*effect, t);
        const float pitch = SamplePitch(*effect, t);
        if (!std::isfinite(yaw) || !std::isfinite(pitch))
            std::abort(); // the keys are finite, so must every sample be
    }
    return 0;
}
