// The demo's UI data: a bitmap font rasterised from DejaVu Sans through pixkit with its texture,
// a mouse cursor, a sprite file with its texture, the local strings (with "HUD_STRINGS") and a
// window file with buttons, an image, a progress bar and texts.
#pragma once

#include <string>
#include <vector>

namespace Vesk::uiwriters
{

struct UIDemoFile
{
    std::string path; // in the archive, '\' separated
    std::string bytes;
};

// Empty when the font cannot be rasterised.
std::vector<UIDemoFile> UIDemoFiles();

// The font of the demo: its metrics file and its texture (a 32-bit TGA, white with the coverage
// as alpha); false when pixkit cannot make the face.
bool DemoFont(std::string& fontFile, std::string& texture);

} // namespace Vesk::uiwriters
