// Any bytes as a grass vision map file. What loads is sampled across and around every layer; a
// refused map leaves the layers before it whole.
#include <cstddef>
#include <cstdint>

#include "AI/perception/AI_VisionAnalyzer.h"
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
    VisionAnalyzer vision(nullptr);
    // One good layer first: a refused input must leave it.
    static const uint8_t kGood[] = {'L', 'V', 'G', 'S', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x41, 0, 0,
                                    0x80, 0x3F, 0, 0, 0x20, 0x41, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    if (!vision.LoadGrassVisionMap(kGood, sizeof(kGood)) || vision.NumGrassLayers() != 1)
        __builtin_trap();
    const bool loaded = vision.LoadGrassVisionMap(data, size);
    if (!loaded && vision.NumGrassLayers() != 1)
        __builtin_trap();
    for (uint32_t i = 0; i < vision.NumGrassLayers(); ++i)
    {
        const VisionAnalyzer::GrassVisionLayer& layer = vision.GetGrassLayer(i);
        const Vector3 corners[] = {layer.box.min, layer.box.max, (layer.box.min + layer.box.max) * 0.5f,
                                   layer.box.max + Vector3(1.0f, 0.0f, 1.0f)};
        for (const Vector3& p : corners)
        {
            const float a = vision.SampleGrass(p);
            const float b = vision.SampleGrassSmoothed(p);
            if (!(a >= -1e-4f && a <= 1.0001f) || !(b >= -1e-4f && b <= 1.0001f))
                __builtin_trap();
        }
    }
    return 0;
}
