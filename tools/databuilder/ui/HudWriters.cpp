/*
 * Builds block trees in memory and turns them into the bytes of the HUD's text files. Names flow
 * through in order: a name's index in the list is its cell number, AtlasSprites turns that number
 * into a texture name and texture coordinates, and SpriteFile writes the result as blocks.
 * AtlasCount repeats the same grid arithmetic, so both must be given the same cell and atlas
 * sizes. The functions keep no state between calls; those taking a root add to the caller's tree,
 * while UiConfigFile and SpriteFile build a tree of their own and return its bytes.
 */
#include "ui/HudWriters.h"

#include "Client/hud/HudSpriteNames.h"
#include "Core/VScriptSave.h"
#include "ui/UIWriters.h"

#include <algorithm>
#include <cstdio>

namespace Vesk::hudwriters
{

using VScriptSave::Block;

void AddUiBlocks(Block& root, const std::vector<FontBlock>& fonts, const std::vector<CursorBlock>& cursors)
{
    // An empty list writes no enclosing block at all, rather than an empty one.
    if (!fonts.empty())
    {
        Block* list = root.NewBlock("fonts");
        for (const FontBlock& f : fonts)
        {
            // The block is added even when face and texture are both empty, so later fonts keep
            // their place in the list.
            Block* b = list->NewBlock("font");
            if (!f.face.empty())
                b->NewKey("face")->AddString(f.face.c_str());
            if (!f.texture.empty())
                b->NewKey("texture")->AddString(f.texture.c_str());
        }
    }
    if (!cursors.empty())
    {
        Block* list = root.NewBlock("cursors");
        for (const CursorBlock& c : cursors)
        {
            Block* b = list->NewBlock("cursor");
            // The flag, not the value, decides: a hot spot of 0, 0 is still written, and the
            // default 32 x 32 size is left out unless hasSize is set.
            if (c.hasHotSpot)
            {
                auto* k = b->NewKey("hotSpot");
                k->AddInt(c.hotX);
                k->AddInt(c.hotY);
            }
            if (c.hasSize)
            {
                auto* k = b->NewKey("size");
                k->AddInt(c.width);
                k->AddInt(c.height);
            }
            if (!c.texture.empty())
                b->NewKey("texture")->AddString(c.texture.c_str());
        }
    }
}

std::string UiConfigFile(const std::vector<FontBlock>& fonts, const std::vector<CursorBlock>& cursors)
{
    Block root{Block::Root{}};
    AddUiBlocks(root, fonts, cursors);
    return uiwriters::VScriptBytes(root);
}

std::vector<std::string> HudSpriteNames()
{
    std::vector<std::string> names(std::begin(hud::kSpriteNames), std::end(hud::kSpriteNames));
    // The fixed "i_0" prefix gives two-digit names only up to 9; 10 would become "i_010".
    for (int32_t i = 1; i <= 9; ++i)
        names.push_back("i_0" + std::to_string(i));
    for (const char* layer : {"map_layer2", "layer01", "locklook"})
        names.emplace_back(layer);
    // The mini-games' sprites: the circuit's board, chips and timer, the safe's progress bar.
    for (const char* n : {"elec_ic0", "elec_ic1", "elec_ic2", "elec_ic3", "elec_ic4", "elec_ic5", "elec_ic_back",
                          "elec_focus", "elec_time", "elec_back", "safe_p0", "safe_p1", "safe_p2"})
        names.emplace_back(n);
    // The map screen, its tabs, the player selection and the score screen find these by name.
    for (const char* extra : {"map_layer1", "map_layer3", "map_layer4", "map_border_l", "map_border_r", "map_border_t",
                              "map_border_b", "tab_select", "xbtn_LB", "xbtn_RB", "map_floor2", "map_floor3",
                              "map_floor4", "window", "radar_point", "map_dead", "threat_!", "mark_pnt", "mark_pntup",
                              "mark_pntdn", "i_gun", "arrow_left", "arrow_right", "shadow_icon", "elec_time"})
        if (std::find(names.begin(), names.end(), extra) == names.end())
            names.emplace_back(extra);
    // The order is part of the result: inserting a name earlier moves the atlas cell of each one
    // after it. Only the last group is checked for duplicates, so its "elec_time" is dropped in
    // favour of the earlier entry.
    return names;
}

int32_t AtlasCount(size_t names, int32_t cell, int32_t atlasSize)
{
    // Both limits keep the divisors at 1 or more, for a zero cell or a cell larger than the atlas.
    const int32_t perRow = std::max(1, atlasSize / std::max(1, cell));
    const auto perAtlas = size_t(perRow) * size_t(perRow);
    // Rounds up: with 32-pixel cells in a 256-pixel atlas, 64 fit, so 130 names give (130 + 63) /
    // 64 = 3. No names give 0.
    return int32_t((names + perAtlas - 1) / perAtlas);
}

std::vector<SpriteEntry> AtlasSprites(const std::vector<std::string>& names, const std::string& atlasPattern,
                                      int32_t cell, int32_t atlasSize, const std::vector<std::string>& skip)
{
    const int32_t perRow = std::max(1, atlasSize / std::max(1, cell));
    const int32_t perAtlas = perRow * perRow;
    std::vector<SpriteEntry> out;
    int32_t slot = 0;
    for (const std::string& name : names)
    {
        // The slot is taken before the skip test, so a skipped name leaves its cell unused and the
        // others stay where they were.
        const int32_t at = slot++;
        if (std::find(skip.begin(), skip.end(), name) != skip.end())
            continue;
        // With 32-pixel cells in a 256-pixel atlas, slot 77 falls in atlas 1, cell 13, which is
        // column 5, row 1: u runs from 0.625 to 0.75 and v from 0.125 to 0.25.
        const int32_t atlas = at / perAtlas, inAtlas = at % perAtlas;
        char texture[256];
        // The pattern serves as the format string, so it must hold one int conversion; the name is
        // cut at 255 characters.
        std::snprintf(texture, sizeof(texture), atlasPattern.c_str(), atlas);
        SpriteEntry e;
        e.name = name;
        e.texture = texture;
        e.width = e.height = cell;
        const float size = float(atlasSize);
        e.u0 = float((inAtlas % perRow) * cell) / size;
        e.v0 = float((inAtlas / perRow) * cell) / size;
        e.u1 = e.u0 + float(cell) / size;
        e.v1 = e.v0 + float(cell) / size;
        out.push_back(e);
    }
    return out;
}

std::string SpriteFile(const std::vector<SpriteEntry>& sprites)
{
    Block root{Block::Root{}};
    for (const SpriteEntry& s : sprites)
    {
        Block* b = root.NewBlock("sprite", s.name.c_str());
        b->NewKey("width")->AddInt(s.width);
        b->NewKey("height")->AddInt(s.height);
        Block* layer = b->NewBlock("layer");
        // The single layer starts at 0, 0 and has the sprite's own size, so it covers the whole
        // sprite.
        auto* p = layer->NewKey("position");
        p->AddInt(0);
        p->AddInt(0);
        auto* size = layer->NewKey("size");
        size->AddInt(s.width);
        size->AddInt(s.height);
        auto corner = [&](const char* key, float u, float v)
        {
            auto* k = layer->NewKey(key);
            k->AddFloat(u);
            k->AddFloat(v);
        };
        // Corners top-left, top-right, bottom-right, bottom-left.
        corner("tc0", s.u0, s.v0);
        corner("tc1", s.u1, s.v0);
        corner("tc2", s.u1, s.v1);
        corner("tc3", s.u0, s.v1);
        b->NewKey("texture")->AddString(s.texture.c_str());
    }
    return uiwriters::VScriptBytes(root);
}

void AddHudStrings(Block& root, const std::vector<std::string>& texts)
{
    Block* b = root.NewBlock("HUD_STRINGS");
    for (size_t i = 0; i < texts.size(); ++i)
    {
        char name[16];
        // The key carries the index, padded to three digits: text 7 becomes "S007". Empty texts
        // get a key too, which leaves no gaps in the numbering.
        std::snprintf(name, sizeof(name), "S%03u", unsigned(i));
        b->NewKey(name)->AddString(texts[i].c_str());
    }
}

std::vector<std::string> NumberedHudStrings(int32_t count)
{
    std::vector<std::string> out;
    // A zero or negative count gives an empty list.
    for (int32_t i = 0; i < count; ++i)
        out.push_back("HUD string " + std::to_string(i));
    return out;
}

} // namespace Vesk::hudwriters
