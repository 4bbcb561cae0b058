// Writers of the HUD's data: the HUD blocks of the UI configuration "ui\ui.veskvs" (fonts and
// cursors), the HUD's sprite file "ui:hud_sprites.veskvs" (the sprite table's names, the gadget
// icons and the named layers, cut from atlases) and the HUD strings of a local-strings file. The
// data builder writes the demo's HUD data with them; the HUD tests build their fixtures with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::hudwriters
{

struct FontBlock
{
    std::string face;     // empty: the key is left out
    std::string texture;  // empty: the key is left out
};

struct CursorBlock
{
    std::string texture;  // empty: the key is left out
    bool hasHotSpot = false;
    int32_t hotX = 0, hotY = 0;
    bool hasSize = false;
    int32_t width = 32, height = 32;
};

// Adds the blocks "fonts/font" and "cursors/cursor" to the configuration's root.
void AddUiBlocks(VScriptSave::Block& root, const std::vector<FontBlock>& fonts,
                 const std::vector<CursorBlock>& cursors);
// A whole configuration file of just these blocks.
std::string UiConfigFile(const std::vector<FontBlock>& fonts, const std::vector<CursorBlock>& cursors);

// One sprite: a rectangle of an atlas texture.
struct SpriteEntry
{
    std::string name;
    std::string texture;
    int32_t width = 32, height = 32;
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
};

// The names the HUD looks up in its sprite file: the 103 of its table, the nine gadget icons
// "i_01" to "i_09", the layers it finds by name ("map_layer2", "layer01", "locklook"), and the
// mini-games' sprites ("elec_ic0" .. "elec_back", "safe_p0" .. "safe_p2").
std::vector<std::string> HudSpriteNames();

// The sprites laid out in cells of cell x cell pixels over atlases of atlasSize x atlasSize
// pixels; atlas k is named by the pattern with %d replaced by k (for example
// "ui:hud_atlas%d.tga"). Names in skip are left out.
std::vector<SpriteEntry> AtlasSprites(const std::vector<std::string>& names, const std::string& atlasPattern,
                                      int32_t cell, int32_t atlasSize, const std::vector<std::string>& skip = {});
// The number of atlases AtlasSprites uses for that many names.
int32_t AtlasCount(size_t names, int32_t cell, int32_t atlasSize);

// The sprite file.
std::string SpriteFile(const std::vector<SpriteEntry>& sprites);

// Adds the block "HUD_STRINGS" with the texts, in order, to a local-strings root.
void AddHudStrings(VScriptSave::Block& root, const std::vector<std::string>& texts);
// count placeholder texts "HUD string <i>".
std::vector<std::string> NumberedHudStrings(int32_t count);

} // namespace Vesk::hudwriters
