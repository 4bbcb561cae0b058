// The demo's UI data: a bitmap font rasterised from DejaVu Sans through pixkit with its texture,
// a mouse cursor, a sprite file with its texture, the local strings (with "HUD_STRINGS"), a
// window file with buttons, an image, a progress bar, texts, an edit line, a list, a rich-text
// control and a report list, each with its scroll bar, and a model view, and the help pages that
// the rich-text control shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::uiwriters
{

struct UIDemoFile
{
    std::string path; // in the archive, '\' separated
    std::string bytes;
};

// The rich-text control of the demo window, its scroll bar, the combo box the game fills, and the
// first help page.
constexpr int32_t kHelpControl = 9;
constexpr int32_t kHelpScrollBar = 10;
constexpr int32_t kDemoCombo = 11;
constexpr const char* kHelpHome = "UI\\Help\\index.txt";

// The help pages: links between them and "$back", pictures in each placement, colours, tabs and
// breaks.
std::vector<UIDemoFile> HelpPages();

// Empty when the font cannot be rasterised.
std::vector<UIDemoFile> UIDemoFiles();

// A DejaVu Sans font of the given cell height (ascent plus descent, in pixels): its metrics file
// and its texture (a square 32-bit TGA of 256 to 1024 pixels, white with the coverage as alpha);
// false when pixkit cannot make the face or its glyphs do not fit the largest atlas.
bool DemoFont(std::string& fontFile, std::string& texture, int32_t cellHeight = 16);

} // namespace Vesk::uiwriters
