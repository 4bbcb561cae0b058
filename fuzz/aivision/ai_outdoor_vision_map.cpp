// Any bytes as the body of an outdoor vision map chunk. What loads is sampled over its box and
// at its edges; a refused body leaves the map before it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AI/perception/AI_VisionAnalyzer.h"
#include "AI/tests/AI_MemoryStreams.h"
#include "Core/GlobalObject.h"

#include "../QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Vesk;
    using namespace Vesk::kavrel::ai;
    vfuzz::QuietLog();
    static const bool started = [] {
        GlobalObjectManager::Build();
        return true;
    }();
    (void)started;
    if (size > (1u << 20))
        return 0;
    VisionAnalyzer vision(nullptr);
    test::MemoryLoad load(std::vector<uint8_t>(data, data + size));
    if (!vision.LoadOutdoorVisionMap(&load))
    {
        if (vision.HasOutdoorMap())
            __builtin_trap();
        return 0;
    }
    // The box is read back through the samples: walk a 9 x 9 grid over a wide area.
    for (int i = -4; i <= 4; ++i)
        for (int j = -4; j <= 4; ++j)
        {
            const float scale = 1e-3f;
            const float values[] = {float(i), float(i) * 1e3f, float(i) * 1e6f, float(i) * scale};
            for (float x : values)
            {
                const float v = vision.GetOutdoorVisibility({x, 0.0f, float(j) * (x != 0.0f ? x : 1.0f)});
                (void)v;
            }
        }
    vision.SetOutdoorVisionCoeff(0.25f, 2.0f, 0.5f);
    (void)vision.GetOutdoorVisibility({0.0f, 0.0f, 0.0f});
    return 0;
}
