// The HUD's demo texts and pictures: the 67 HUD strings and the menus' local strings (added to the
// demo's strings file), the start menu's picture strip and logo, and the menus' filter volumes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Core/VScriptSave.h"

namespace Vesk::hudwriters
{

inline constexpr int32_t kDemoHudStrings = 67;

// The HUD strings, by index.
const std::vector<std::string>& DemoHudStrings();
// The menus' local strings: four-character id, text.
const std::vector<std::pair<std::string, std::string>>& DemoMenuStrings();
// Adds the menus' local strings and the block "HUD_STRINGS" to the strings file's root.
void AddDemoStrings(VScriptSave::Block& root);

struct HudDemoFile
{
    std::string path; // in the archive, '\' separated
    std::string bytes;
};

// The HUD's fonts 1 to 3 (font 0 is the toolkit's "UI\demo.vfnt"), DejaVu Sans at cell heights
// the HUD's text scales turn into readable text: font 1 (menus, questions, options, at 0.4 to 0.5)
// gives menu items 16 pixels high or more at 1280 pixels across; font 2 (hint buttons, subtitles,
// messages, at 0.7 to 1.1) and font 3 (tips, the map's lists, at 0.6 to 0.8) likewise.
struct HudFontSize
{
    const char* file;    // in the archive
    const char* texture; // in the archive
    const char* name;    // as ui.veskvs names the texture
    int32_t cellHeight;
};
const std::vector<HudFontSize>& HudFontSizes();

// "ui\ui.veskvs" (four fonts: the toolkit's and the three of HudFontSizes, and the demo's cursor),
// "ui\hud_sprites.veskvs" with every sprite the HUD looks up, cut from the atlases
// "ui\hud_atlas<k>.tga", and the atlases.
std::vector<HudDemoFile> HudDemoConfig();
// The title the start menu's logo picture spells.
constexpr const char* kLogoTitle = "VESK";
// "ui\menu_scroll_01.dds" to "_06.dds" (256 x 1024), "ui\gamelogo.dds" (1024 x 256), and the
// filter volumes "ui\filter_back.dds", "ui\filter_objective.dds", "ui\filter_failed.dds",
// "ui\filter_luminance.dds" (16 x 16 x 16 colour grades) and "ui\foot_sense.dds".
std::vector<HudDemoFile> HudDemoPictures();

} // namespace Vesk::hudwriters
