// The demo world's shadow-casting lamp: a flickering lamp under the store room's ceiling in its
// corner by the door, with two crates beside it that throw its cube shadows onto the floor and
// the walls (one of them seen from the door).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/BrushWriters.h"
#include "world/DemoUnits.h"
#include "world/WorldChunkWriters.h"

namespace Vesk::worldfile
{

// Save ids of the lamp's casters, and the lamp's light id.
inline constexpr uint32_t kDemoLampCasterSaveIds[2] = {60, 61};
inline constexpr uint32_t kDemoShadowLampId = 0x160;
inline constexpr Vec3 kDemoShadowLampAt = DemoAt(-3.0f, 3.2f, 2.5f);

// Appends the lamp and its casters.
void AppendDemoShadowLamp(std::vector<LightDesc>& lights, std::vector<BrushDesc>& brushes);
// The store room's projector's picture: a window of four warm panes between dark bars, as a TGA
// file under the data's textures (the world names it through the "textures:" root).
inline constexpr const char* kDemoProjectorPicturePath = "textures\\projector.tga";
inline constexpr const char* kDemoProjectorPictureName = "textures:projector.tga";
std::string DemoProjectorPicture();
// The hall lamp's glow, a flare of the level: a soft warm disc fading to black at its rim (a
// flare is added over the frame), as a TGA file under the data's textures, and the flare's size
// (the half width of its square): a bulb's glow, which a camera passing beside it does not fill
// the view with.
inline constexpr const char* kDemoLampGlowPicturePath = "textures\\lamp_glow.tga";
inline constexpr const char* kDemoLampGlowPictureName = "textures:lamp_glow.tga";
inline constexpr float kDemoLampGlowSize = 0.15f * kDemoScale;
std::string DemoLampGlowPicture();
// The blink records the lights' chunk needs: one per blinking light.
uint32_t DemoBlinkRecords(const std::vector<LightDesc>& lights);

} // namespace Vesk::worldfile
