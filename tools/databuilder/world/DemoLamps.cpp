#include "world/DemoLamps.h"

#include "ImageWriter.h"
#include "mesh/MeshDemo.h"
#include "world/DemoCrates.h"

#include <cmath>

namespace Vesk::worldfile
{

namespace
{
constexpr uint32_t kLampOn = 0x1, kLampCastsShadows = 0x2, kLampAllFaces = 0xFC00, kLampBlinks = 0x10000;
constexpr uint32_t kBrushCastsLampShadows = 0x20;
constexpr uint32_t kStoreRoom = 1;
} // namespace

void AppendDemoShadowLamp(std::vector<LightDesc>& lights, std::vector<BrushDesc>& brushes)
{
    LightDesc lamp;
    lamp.name = "store_lamp";
    lamp.id = kDemoShadowLampId;
    lamp.flags = kLampOn | kLampCastsShadows | kLampAllFaces | kLampBlinks;
    lamp.position = kDemoShadowLampAt;
    lamp.diffuse = {0.7f, 0.66f, 0.58f, 1.0f};
    lamp.radius = 5.0f * kDemoScale;
    lamp.intensity = 1.0f;
    lamp.shadowRange = 60.0f * kDemoScale; // no cube shadow from farther away
    lamp.blink = {0.2f, 0.05f, 0.1f, 0.25f};
    lights.push_back(lamp);

    // Two crates on the store's floor: one in its corner west of the lamp, one east of it whose
    // shadow falls across the floor ahead of the door.
    const Vec3 at[2] = {{-4.2f * kDemoScale, kDemoFloorTop + kDemoCrateHalf, 2.5f * kDemoScale},
                        {-1.2f * kDemoScale, kDemoFloorTop + kDemoCrateHalf, 2.8f * kDemoScale}};
    for (int32_t i = 0; i < 2; ++i)
    {
        BrushDesc crate;
        crate.saveId = kDemoLampCasterSaveIds[i];
        crate.name = writers::kDemoCrateModelPath;
        crate.position = at[i];
        crate.colour = kDemoCrateColour;
        crate.flags = kBrushCastsLampShadows;
        crate.subChunks = {BrushVisAreaSub(kStoreRoom)};
        brushes.push_back(crate);
    }
}

std::string DemoProjectorPicture()
{
    // 32 x 32: bars 4 texels wide along the edges and through the middle.
    return imagewriter::Tga(32, 32, [](uint32_t, uint32_t, uint32_t x, uint32_t y) {
        auto bar = [](uint32_t t) { return t < 3 || t > 28 || (t >= 14 && t <= 17); };
        return bar(x) || bar(y) ? 0xFF101010u : 0xFFFFE0B0u;
    });
}

std::string DemoLampGlowPicture()
{
    // 32 x 32: full at the centre, falling off with the square of the distance to nothing at the rim.
    return imagewriter::Tga(32, 32, [](uint32_t, uint32_t, uint32_t x, uint32_t y) {
        const float dx = (float(x) + 0.5f - 16.0f) / 16.0f, dy = (float(y) + 0.5f - 16.0f) / 16.0f;
        const float r = std::sqrt(dx * dx + dy * dy), t = r < 1.0f ? (1.0f - r) * (1.0f - r) : 0.0f;
        const auto level = [t](float full) { return uint32_t(full * t + 0.5f); };
        return level(255.0f) << 24 | level(255.0f) << 16 | level(236.0f) << 8 | level(200.0f);
    });
}

uint32_t DemoBlinkRecords(const std::vector<LightDesc>& lights)
{
    uint32_t n = 0;
    for (const LightDesc& l : lights)
        n += (l.flags & kLampBlinks) != 0 ? 1u : 0u;
    return n;
}

} // namespace Vesk::worldfile
