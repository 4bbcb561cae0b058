#include "ui/HudDemo.h"

#include "ImageWriter.h"
#include "ui/HudWriters.h"
#include "pixkit/pixkit.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hudwriters
{

const std::vector<std::string>& DemoHudStrings()
{
    static const std::vector<std::string> kStrings = {
        "Open",                          // 0 the use labels: a door's, composed with its name,
        "Close",                         // 1
        "Open the door",                 // 2 a door's without a name,
        "Close the door",                // 3
        "Look through the keyhole",      // 4
        "Pick the lock",                 // 5
        "Empty hands",                   // 6
        "Carry the body",                // 7
        "Take the %s",                   // 8 named clothes,
        "Take the clothes",              // 9
        "Hide the body",                 // 10
        "Climb",                         // 11 a geometry helper's, a vault (type 1) at 12
        "Climb over",                    // 12
        "New objective",                 // 13 the objective pop-up's titles: one task added,
        "New objectives",                // 14 more than one,
        "Objective complete",            // 15 a task completed,
        "Mission failed",                // 16 the mission failed,
        "Mission complete",              // 17 every task done
        "Take him down",                 // 18
        "Decoy thrown",                  // 19
        "Hold him off",                  // 20 the block fight's prompt, and its misses
        "Missed",                        // 21
        "Seen",                          // 22
        "Heard",                         // 23
        "Close",                         // 24
        "Pick the lock",                 // 25
        "Crack the safe",                // 26
        "Select",                        // 27
        "Back",                          // 28
        "Lock picking",                  // 29
        "Take cover",                    // 30
        "The pick broke",                // 31
        "Time left",                     // 32
        "Connect the wires",             // 33
        "Follow me",                     // 34
        "Wait here",                     // 35
        "Follow %s",                     // 36
        "Hold this place",               // 37
        "Orders",                        // 38
        "Weapon: ",                      // 39
        "%s",                            // 40
        "Empty",                         // 41
        "No weapon",                     // 42
        "Lure him",                      // 43
        "You are hit",                   // 44 the player's message when he is hit
        "Take",                          // 45
        "Someone is coming",             // 46
        "Body found",                    // 47
        "Alarm",                         // 48
        "Scroll to choose (%s)",         // 49
        "Switch player",                 // 50
        "Show the orders",               // 51
        "Hide the orders",               // 52
        "Score",                         // 53
        "Overwrite this saved game?",    // 54
        "Remove this saved game?",       // 55
        "Rating",                        // 56
        "Looking for saved games...",    // 57
        "Save game",                     // 58
        "Saved",                         // 59
        "The game could not be saved.",  // 60
        "Load game",                     // 61
        "Loaded",                        // 62
        "Load this game? What was not saved is lost.", // 63
        "%s / %s",                       // 64
        "Difficulty",                    // 65
        "Leave cover",                   // 66
    };
    return kStrings;
}

const std::vector<std::pair<std::string, std::string>>& DemoMenuStrings()
{
    static const std::vector<std::pair<std::string, std::string>> kStrings = {
        {"GMN1", "Resume"},
        {"GMN2", "Save game"},
        {"GMN3", "Load game"},
        {"GMN4", "Restart level"},
        {"GMN5", "Options"},
        {"GMN6", "Quit to main menu"},
        {"GMN7", "Community forum"},
        {"GMN8", "Open the forum page in your browser?"},
        // The mission's score screen: its two buttons, its title, the rows' labels and the
        // ratings from the best (SCR1) to the worst.
        {"REPL", "Play again"},
        {"SC14", "Mission score"},
        {"SC01", "Alert"},
        {"SC02", "Violence"},
        {"SC03", "Accuracy"},
        {"SC04", "Professional"},
        {"SC05", "Contacts"},
        {"SC06", "Bodies found"},
        {"SC07", "Alarms"},
        {"SC08", "Guards killed"},
        {"SC09", "Civilians killed"},
        {"SC10", "Accidents"},
        {"SC11", "Takedowns"},
        {"SC12", "Rating"},
        {"SC13", "Time"},
        {"SCR1", "Shadow"},
        {"SCR2", "Ghost"},
        {"SCR3", "Expert"},
        {"SCR4", "Agent"},
        {"SCR5", "Clumsy"},
        {"SCR6", "Butcher"},
        {"SCR7", "Amateur"},
        {"OP30", "Leave the game?"},
        {"OP31", "Continue"},
        {"OP32", "New game"},
        {"OP33", "Quit to the main menu? What was not saved is lost."},
        {"OP34", "Restart the level? What was not saved is lost."},
        {"BTSL", "Select"},
        {"BTBK", "Back"},
        {"BTRM", "Remove"},
        {"BTYS", "Yes"},
        {"BTNO", "No"},
        {"BTCL", "Cancel"},
        {"BTCN", "Continue"},
        {"BYS1", "Yes"},
        {"BNO1", "No"},
        {"MAP0", "Map"},
        {"MAP1", "Objectives"},
        {"MAP2", "Players"},
        {"MAP3", "Legend"},
        // The demo level's start tip: its two buttons.
        {"TIPA", "Understood"},
        {"TIPB", "Show me later"},
        // The options menu: its items, page titles, rows, choices, questions and buttons.
        {"OP26", "Video"},
        {"OP27", "Sound"},
        {"OP28", "Mouse"},
        {"OP29", "Keys"},
        {"OP35", "Game pad"},
        {"OP12", "Video"},
        {"OP07", "Sound"},
        {"OP02", "Mouse"},
        {"OP01", "Keys"},
        {"OP03", "On"},
        {"OP04", "Off"},
        {"OP05", "Sensitivity"},
        {"OP06", "Invert mouse"},
        {"OP08", "Master volume"},
        {"OP09", "Effects volume"},
        {"OP10", "Ambience volume"},
        {"OP11", "Voice volume"},
        {"OP13", "Automatic"},
        {"OP14", "2x"},
        {"OP15", "4x"},
        {"OP16", "Low"},
        {"OP17", "High"},
        {"OP18", "Resolution"},
        {"OP19", "Aspect ratio"},
        {"OP20", "Vertical sync"},
        {"OP21", "Antialiasing"},
        {"OP22", "Gamma"},
        {"OP23", "Shadows"},
        {"OP24", "Reflections"},
        {"OP25", "Post effects"},
        {"OP36", "Use the game pad"},
        {"OP37", "Display adapter"},
        {"OP38", "The new display adapter is used after a restart. Quit the game now?"},
        {"WATK", "Press a key for %s"},
        {"BADK", "%s has no key."},
        {"BTAP", "Apply"},
        {"BTDF", "Defaults"},
        // The game controls' names on the keys page.
        {"KFRD", "Forward"},
        {"KBRD", "Backward"},
        {"KLEF", "Left"},
        {"KRIT", "Right"},
        {"KACT", "Action"},
        {"KPIK", "Pick up"},
        {"KUSE", "Use"},
        {"KCRH", "Crouch"},
        {"KSPY", "Look"},
        {"KFIR", "Fire"},
        {"KSFR", "Second fire"},
        {"KRUN", "Run"},
        {"KKNF", "Knife"},
        {"KCHR", "Chloroform"},
        {"KFIB", "Fiber wire"},
        {"KPIS", "Pistol"},
        {"KMGN", "Magnum"},
        {"KATT", "Attack"},
        {"KWEP", "Weapon"},
        {"KRLD", "Reload"},
        {"KWSL", "Weapon select"},
        {"KPLR", "Player"},
        {"KMAP", "Map"},
        {"KTSK", "Tasks"},
        {"KOBJ", "Objectives"},
        {"KDRP", "Drop item"},
    };
    return kStrings;
}

void AddDemoStrings(VScriptSave::Block& root)
{
    for (const auto& [id, text] : DemoMenuStrings())
        root.NewKey(id.c_str())->AddString(text.c_str());
    AddHudStrings(root, DemoHudStrings());
}

namespace
{

using imagewriter::DdsFormat;
using imagewriter::DdsKind;

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (std::min(a, 255u) << 24) | (std::min(r, 255u) << 16) | (std::min(g, 255u) << 8) | std::min(b, 255u);
}

// One tile of the start menu's strip: soft bands of light and shade that differ from tile to
// tile, so the strip's motion shows; drawn multiplied over the scene.
std::string ScrollTile(uint32_t n)
{
    const auto image = imagewriter::MakeDds(DdsKind::Texture, DdsFormat::A8R8G8B8, 256, 1024, 1, 1);
    return imagewriter::Dds(image,
                            [n](uint32_t, uint32_t, uint32_t x, uint32_t y)
                            {
                                const float band = 0.5f + 0.5f * std::sin(float(y) * 0.0123f * float(n + 1) +
                                                                           float(x) * 0.004f);
                                const uint32_t v = 150 + uint32_t(band * 100.0f);
                                const uint32_t frame = (y % 170 < 6) ? 60u : 0u; // a picture's edge
                                return Argb(255, v - frame, v - frame, v - frame / 2);
                            });
}

// The logo: the game's title in large light letters, spaced wide, on a soft dark band that fades
// out to its ends, transparent around it. Without a font to draw the letters with the band stays
// alone: no pattern that would stand in for them.
std::string Logo()
{
    constexpr uint32_t kWidth = 1024, kHeight = 256, kTracking = 28;
    std::vector<uint8_t> letters(size_t(kWidth) * kHeight, 0);
    UI_Font raster;
    char face[] = "DejaVu Sans";
    raster.Create(face, 0, 168, 4 | 32);
    if (raster.m_LineHeight > 0)
    {
        const std::string title = kLogoTitle;
        int32_t width = 0;
        for (size_t i = 0; i < title.size(); ++i)
            width += raster.m_Glyphs[uint8_t(title[i])].m_AdvanceX + (i + 1 < title.size() ? int32_t(kTracking) : 0);
        // The capitals' height is about 0.73 of the ascent: that height is centred in the picture.
        const int32_t baseline = int32_t(kHeight) / 2 + int32_t(0.73f * float(raster.m_Ascent)) / 2;
        int32_t pen = (int32_t(kWidth) - width) / 2;
        for (const char c : title)
        {
            const UI_Font::stGlyph& g = raster.m_Glyphs[uint8_t(c)];
            for (int32_t row = 0; g.m_Bitmap != nullptr && row < g.m_Rows; ++row)
                for (int32_t col = 0; col < g.m_Pitch; ++col)
                {
                    const int32_t x = pen + g.m_OriginX + col, y = baseline - g.m_OriginY + row;
                    if (x >= 0 && y >= 0 && x < int32_t(kWidth) && y < int32_t(kHeight))
                        letters[size_t(y) * kWidth + size_t(x)] = g.m_Bitmap[size_t(row) * size_t(g.m_Pitch) + size_t(col)];
                }
            pen += g.m_AdvanceX + int32_t(kTracking);
        }
    }
    const auto image = imagewriter::MakeDds(DdsKind::Texture, DdsFormat::A8R8G8B8, kWidth, kHeight, 1, 1);
    return imagewriter::Dds(image,
                            [&letters](uint32_t, uint32_t, uint32_t x, uint32_t y)
                            {
                                const float across = std::fabs((float(x) + 0.5f) / float(kWidth) - 0.5f) * 2.0f;
                                const float down = std::fabs((float(y) + 0.5f) / float(kHeight) - 0.5f) * 2.0f;
                                const float band = std::clamp((1.0f - across) * 4.0f, 0.0f, 1.0f) *
                                                   std::clamp((1.0f - down) * 3.0f, 0.0f, 1.0f);
                                const float cover = float(letters[size_t(y) * kWidth + x]) / 255.0f;
                                const float a = cover + (1.0f - cover) * band * 0.38f;
                                if (a <= 0.0f)
                                    return 0u;
                                // The letters' colour over the band's, weighed by their shares of the alpha.
                                const float t = cover / a;
                                const auto mix = [t](float under, float over) { return uint32_t(under + (over - under) * t); };
                                return Argb(uint32_t(a * 255.0f + 0.5f), mix(40.0f, 236.0f), mix(36.0f, 222.0f), mix(30.0f, 182.0f));
                            });
}

// A colour grade as a 16 x 16 x 16 volume: the texel at (r, g, b) holds the graded colour.
std::string Grade(float saturation, float redBoost, float darken)
{
    const auto image = imagewriter::MakeDds(DdsKind::Volume, DdsFormat::A8R8G8B8, 16, 16, 16, 1);
    return imagewriter::Dds(image,
                            [=](uint32_t slice, uint32_t, uint32_t x, uint32_t y)
                            {
                                const float r = float(x) / 15.0f, g = float(y) / 15.0f, b = float(slice) / 15.0f;
                                const float grey = 0.299f * r + 0.587f * g + 0.114f * b;
                                auto mix = [&](float c) { return (grey + (c - grey) * saturation) * darken; };
                                const float rr = std::min(1.0f, mix(r) * redBoost);
                                return Argb(255, uint32_t(rr * 255.0f), uint32_t(mix(g) * 255.0f),
                                            uint32_t(mix(b) * 255.0f));
                            });
}

// The footstep mark of the sense marks: a soft round spot.
std::string FootSense()
{
    const auto image = imagewriter::MakeDds(DdsKind::Texture, DdsFormat::A8R8G8B8, 32, 32, 1, 1);
    return imagewriter::Dds(image,
                            [](uint32_t, uint32_t, uint32_t x, uint32_t y)
                            {
                                const float dx = (float(x) - 15.5f) / 16.0f, dy = (float(y) - 15.5f) / 16.0f;
                                const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                                return Argb(uint32_t(a * 255.0f), 255, 255, 255);
                            });
}

} // namespace

namespace
{

constexpr int32_t kCell = 64;
constexpr int32_t kAtlasSize = 512;

// The marks drawn beside texts, which a framed panel would make look like the boxes of missing
// glyphs: the bullet ("rect") a solid square, the notice's title mark ("btn_sel") a solid
// diamond, the completed tick ("s_cmpl") a tick; all white, for the HUD's colours to tint. And
// the band behind titles and chosen rows ("menu_ovr"), which reaches under the text below a
// title: a soft dark shade without a frame, that does not cross that text out and keeps a white
// title readable over a light scene (the tip's title stands on it alone, above the tip's plate).
// The layers that the full-screen modes multiply over what they drew, the map screen's texts
// among it, are light so that those texts stay readable: the paper grain ("layer01") near white,
// the cover ("back01") a light grey, a little darker to its corners, that dims the scene behind
// the menus, and the page shade ("back03") white with a soft-edged alpha, which the multiply
// leaves alone and the backgrounds draw as a black shadow.
enum class Mark
{
    Panel,
    Solid,
    Diamond,
    Tick,
    Band,
    Grain,
    Vignette,
    Shade,
};

Mark MarkOf(const std::string& name)
{
    if (name == "rect")
        return Mark::Solid;
    if (name == "btn_sel")
        return Mark::Diamond;
    if (name == "s_cmpl")
        return Mark::Tick;
    if (name == "menu_ovr")
        return Mark::Band;
    if (name == "layer01")
        return Mark::Grain;
    if (name == "back01")
        return Mark::Vignette;
    if (name == "back03")
        return Mark::Shade;
    return Mark::Panel;
}

// Whether the point (x, y) of a cell, 0 to 1 across, lies on the tick's two strokes.
bool OnTick(float x, float y)
{
    const auto near = [x, y](float ax, float ay, float bx, float by)
    {
        const float dx = bx - ax, dy = by - ay;
        const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        const float ex = ax + t * dx - x, ey = ay + t * dy - y;
        return ex * ex + ey * ey < 0.09f * 0.09f;
    };
    return near(0.15f, 0.55f, 0.4f, 0.8f) || near(0.4f, 0.8f, 0.85f, 0.2f);
}

// One atlas: every cell a panel of its own tint, light-edged, a little translucent, so each
// sprite shows where the HUD puts it; the marks' cells hold their marks.
std::string Atlas(int32_t k, const std::vector<Mark>& marks)
{
    return imagewriter::Tga(uint32_t(kAtlasSize), uint32_t(kAtlasSize),
                            [k, &marks](uint32_t, uint32_t, uint32_t x, uint32_t y)
                            {
                                const uint32_t cell = (y / kCell) * (kAtlasSize / kCell) + x / kCell;
                                const uint32_t cx = x % kCell, cy = y % kCell;
                                const uint32_t n = cell + uint32_t(k) * 64u;
                                const Mark mark = n < marks.size() ? marks[n] : Mark::Panel;
                                const float fx = (float(cx) + 0.5f) / float(kCell), fy = (float(cy) + 0.5f) / float(kCell);
                                switch (mark)
                                {
                                case Mark::Solid: return Argb(255, 255, 255, 255);
                                case Mark::Diamond:
                                    return std::fabs(fx - 0.5f) + std::fabs(fy - 0.5f) < 0.42f ? Argb(255, 255, 255, 255) : 0u;
                                case Mark::Tick: return OnTick(fx, fy) ? Argb(255, 255, 255, 255) : 0u;
                                case Mark::Band:
                                {
                                    const float across = 1.0f - std::fabs(2.0f * fy - 1.0f);
                                    const float ends = std::min(1.0f, 4.0f * std::min(fx, 1.0f - fx));
                                    return Argb(uint32_t(150.0f * std::min(1.0f, 3.0f * across) * ends), 24, 22, 30);
                                }
                                case Mark::Grain:
                                {
                                    // A grey of 238 to 255 from a hash of the texel.
                                    const uint32_t h = (cx * 73856093u) ^ (cy * 19349663u) ^ (n * 83492791u);
                                    const uint32_t v = 238 + (h >> 7) % 18;
                                    return Argb(255, v, v, v);
                                }
                                case Mark::Vignette:
                                {
                                    // 0 in the middle, 1 in the corners.
                                    const float dx = 2.0f * fx - 1.0f, dy = 2.0f * fy - 1.0f;
                                    const float d = std::sqrt((dx * dx + dy * dy) * 0.5f);
                                    const float t = std::clamp((d - 0.3f) / 0.7f, 0.0f, 1.0f);
                                    const auto v = uint32_t(255.0f * (0.82f - 0.12f * t * t * (3.0f - 2.0f * t)));
                                    return Argb(255, v, v, v);
                                }
                                case Mark::Shade:
                                {
                                    const float edge = std::min(std::min(fx, 1.0f - fx), std::min(fy, 1.0f - fy));
                                    return Argb(uint32_t(255.0f * std::min(1.0f, edge * 5.0f)), 255, 255, 255);
                                }
                                case Mark::Panel: break;
                                }
                                const bool edge = cx < 3 || cy < 3 || cx >= kCell - 3 || cy >= kCell - 3;
                                if (edge)
                                    return Argb(255, 214, 206, 178);
                                return Argb(200, 40 + (n * 37) % 50, 44 + (n * 17) % 40, 52 + (n * 23) % 40);
                            });
}

} // namespace

const std::vector<HudFontSize>& HudFontSizes()
{
    static const std::vector<HudFontSize> sizes = {
        {"UI\\hud_font1.vfnt", "textures\\ui_font1.tga", "textures:ui_font1.tga", 48},
        {"UI\\hud_font2.vfnt", "textures\\ui_font2.tga", "textures:ui_font2.tga", 36},
        {"UI\\hud_font3.vfnt", "textures\\ui_font3.tga", "textures:ui_font3.tga", 32},
    };
    return sizes;
}

std::vector<HudDemoFile> HudDemoConfig()
{
    std::vector<HudDemoFile> files;
    std::vector<FontBlock> fonts = {{"UI\\demo.vfnt", "textures:ui_font.tga"}};
    for (const HudFontSize& f : HudFontSizes())
        fonts.push_back({f.file, f.name});
    CursorBlock cursor;
    cursor.texture = "textures:ui_cursor.tga";
    files.push_back({"ui\\ui.veskvs", UiConfigFile(fonts, {cursor})});
    std::vector<std::string> names = HudSpriteNames();
    // The item list's icon of the demo's pistol.
    names.emplace_back("wi_PIST");
    // The weapon panel's icons ("wc_" and the weapon's id) and the players' portraits by their ids.
    for (const char* extra : {"wc_PST", "wc_RFL", "wc_KNF", "wc_WIRE", "wc_SNP", "wc_GRN", "wc_DCY", "PLYR", "PLR2"})
        names.emplace_back(extra);
    std::vector<SpriteEntry> sprites = AtlasSprites(names, "ui:hud_atlas%d.tga", kCell, kAtlasSize);
    // The sprites the HUD lays out by their own size. The windows' plate: its nominal size sets
    // how far it reaches beyond a window (100 and 63 pixels per sprite size): an eighth of the
    // width and two fifths of the height on each side, a border that holds the tip's title above
    // its body and its buttons under it and keeps the tracked objective's card clear of the
    // compass above it. The objective notice's panel: a band wide enough for the title and lines of
    // the notice's font. The map screen's tab bar plate: three cells that each hold their label,
    // and the current tab's marker, a bar under its label. The compass's task numbers, the
    // player's own mark and the floor arrows small enough to stay within the compass's band. The
    // characters' portraits, which the message rows do not draw but take their height from: a
    // row as tall as half a portrait, its text in the middle, stands under the compass.
    const struct
    {
        const char* name;
        int32_t width, height;
    } kSizes[] = {{"window", 768, 160},   {"map_floor", 400, 48},  {"map_layer4", 960, 64}, {"tab_select", 128, 12},
                  {"mark_pnt", 12, 12},    {"mark_up", 12, 12},     {"mark_down", 12, 12},   {"PLYR", 160, 160},
                  {"PLR2", 160, 160},      {"shadow_icon", 160, 160}};
    for (SpriteEntry& e : sprites)
    {
        for (const auto& size : kSizes)
            if (e.name == size.name)
            {
                e.width = size.width;
                e.height = size.height;
            }
        if (e.name.size() == 4 && e.name.compare(0, 3, "i_0") == 0)
            e.width = e.height = 32;
    }
    files.push_back({"ui\\hud_sprites.veskvs", SpriteFile(sprites)});
    // The names take the cells in order, one each.
    std::vector<Mark> marks;
    for (const std::string& name : names)
        marks.push_back(MarkOf(name));
    for (int32_t k = 0; k < AtlasCount(names.size(), kCell, kAtlasSize); ++k)
        files.push_back({"ui\\hud_atlas" + std::to_string(k) + ".tga", Atlas(k, marks)});
    return files;
}

std::vector<HudDemoFile> HudDemoPictures()
{
    std::vector<HudDemoFile> files;
    for (uint32_t i = 1; i <= 6; ++i)
        files.push_back({"ui\\menu_scroll_0" + std::to_string(i) + ".dds", ScrollTile(i)});
    files.push_back({"ui\\gamelogo.dds", Logo()});
    files.push_back({"ui\\filter_back.dds", Grade(0.35f, 1.0f, 0.8f)});
    files.push_back({"ui\\filter_objective.dds", Grade(0.6f, 1.0f, 1.0f)});
    files.push_back({"ui\\filter_failed.dds", Grade(0.2f, 1.6f, 0.9f)});
    files.push_back({"ui\\filter_luminance.dds", Grade(0.0f, 1.0f, 1.0f)});
    files.push_back({"ui\\foot_sense.dds", FootSense()});
    return files;
}

} // namespace Vesk::hudwriters
