#include "ui/UIDemo.h"
#include "ui/HudDemo.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "Core/VScriptSave.h"
#include "ImageWriter.h"
#include "pixkit/pixkit.h"
#include "ui/UIWriters.h"

namespace Vesk::uiwriters
{

namespace
{

using VScriptSave::Block;

void Ints(Block* b, const char* key, std::initializer_list<int32_t> values)
{
    auto* k = b->NewKey(key);
    for (int32_t v : values)
        k->AddInt(v);
}

void Floats(Block* b, const char* key, float u, float v)
{
    auto* k = b->NewKey(key);
    k->AddFloat(u);
    k->AddFloat(v);
}

// The cursor: a white arrow with a dark rim, 32 x 32, its hot spot at the top-left.
std::string CursorTexture()
{
    return imagewriter::Tga(32, 32,
                            [](uint32_t, uint32_t, uint32_t x, uint32_t y) -> uint32_t
                            {
                                if (y >= 24 || x > y / 2 + 1)
                                    return 0;
                                if (x == 0 || x == y / 2 + 1 || y == 23)
                                    return 0xFF202020u;
                                return 0xFFFFFFFFu;
                            });
}

// The sprites' texture: a button face (0..63 x 0..31), its lit face (64..127), and a round logo
// (128..191 x 0..63).
std::string SpriteTexture()
{
    return imagewriter::Tga(256, 64,
                            [](uint32_t, uint32_t, uint32_t x, uint32_t y) -> uint32_t
                            {
                                if (x < 128 && y < 32)
                                {
                                    const bool lit = x >= 64;
                                    const uint32_t edge = (x % 64 < 2 || x % 64 > 61 || y < 2 || y > 29) ? 1 : 0;
                                    const uint32_t shade = 120 + y * 3;
                                    if (edge)
                                        return 0xFF303030u;
                                    return lit ? 0xFF000000u | (shade << 16) | (shade << 8) | 40u
                                               : 0xFF000000u | (40u << 16) | (shade / 2 << 8) | shade;
                                }
                                if (x >= 128 && x < 192)
                                {
                                    const int dx = int(x) - 160, dy = int(y) - 32;
                                    const int d2 = dx * dx + dy * dy;
                                    if (d2 < 30 * 30)
                                        return d2 < 20 * 20 ? 0xFFE0A020u : 0xFF8040C0u;
                                }
                                return 0;
                            });
}

Block* SpriteBlock(Block& root, const char* name, int32_t w, int32_t h, float u0, float v0, float u1, float v1)
{
    Block* s = root.NewBlock("sprite", name);
    Ints(s, "width", {w});
    Ints(s, "height", {h});
    s->NewKey("texture")->AddString("textures:ui_sprites.tga");
    Block* l = s->NewBlock("layer");
    Ints(l, "position", {0, 0});
    Ints(l, "size", {w, h});
    Floats(l, "tc0", u0, v0);
    Floats(l, "tc1", u1, v0);
    Floats(l, "tc2", u1, v1);
    Floats(l, "tc3", u0, v1);
    return s;
}

std::string SpriteFile()
{
    Block root{Block::Root{}};
    SpriteBlock(root, "ButtonFace", 64, 32, 0.0f, 0.0f, 0.25f, 0.5f);
    SpriteBlock(root, "ButtonLit", 64, 32, 0.25f, 0.0f, 0.5f, 0.5f);
    SpriteBlock(root, "Logo", 64, 64, 0.5f, 0.0f, 0.75f, 1.0f);
    return VScriptBytes(root);
}

std::string StringsFile()
{
    Block root{Block::Root{}};
    root.NewKey("MENU")->AddString("Vesk demo");
    root.NewKey("OK")->AddString("Start");
    root.NewKey("EXIT")->AddString("Leave");
    root.NewKey("LOAD")->AddString("Loading");
    // The HUD's 67 strings and the menus' texts.
    hudwriters::AddDemoStrings(root);
    return VScriptBytes(root);
}

Block* Control(Block& parent, const char* cls, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Block* c = parent.NewBlock("control", cls);
    Ints(c, "UniqueID", {id});
    Ints(c, "position", {x, y});
    Ints(c, "size", {w, h});
    return c;
}

// The help pages' viewer, right of the other controls, with its scroll bar.
void RichTextControl(Block& root)
{
    Block* help = Control(root, "RichText", kHelpControl, 300, 30, 180, 150);
    Ints(help, "ScrollID", {kHelpScrollBar});
    Ints(help, "LinkColor", {int32_t(0xFF80C0FFu)});
    Ints(help, "LinkSelectColor", {int32_t(0xFFFFE040u)});
    Ints(help, "textColor", {235, 235, 235, 255});
    Block* bar = Control(root, "ScrollBar", kHelpScrollBar, 484, 30, 10, 150);
    Ints(bar, "windowColor", {200, 200, 220, 200});
}

// The help pages: links between them and back, pictures in each placement, colours, tabs and
// breaks. Lines end with CR LF.
std::string Page(std::initializer_list<const char*> lines)
{
    std::string page;
    for (const char* l : lines)
        page += std::string(l) + "\r\n";
    return page;
}

// Right of the help pages: a report list linked by id to its scroll bar, and a model view
// below them (the game fills the list and gives the view its model).
void AddReportListAndModelView(Block& root)
{
    Block* bar = Control(root, "ScrollBar", 41, 666, 30, 12, 96);
    Ints(bar, "windowColor", {200, 200, 210, 255});
    Block* report = Control(root, "ReportList", 40, 504, 30, 160, 96);
    Ints(report, "ScrollID", {41});
    Ints(report, "textColor", {255, 255, 255, 255});
    Ints(report, "windowColor", {120, 120, 140, 255});
    Block* view = Control(root, "VmfView", 42, 504, 130, 174, 64);
    Ints(view, "windowColor", {30, 36, 48, 255});
}

// The demo window: two buttons, an image, a progress bar, two texts, a combo box, an edit line, a
// chat-like list, a rich-text control and a report list, each with its scroll bar, and a model view, below
// an 18-pixel caption.
std::string WindowFile()
{
    Block root{Block::Root{}};
    root.NewKey("caption")->AddString("$MENU");
    Block* ok = Control(root, "Button", 1001, 20, 150, 120, 30);
    ok->NewKey("caption")->AddString("$OK");
    Ints(ok, "Flags", {0x8 | 0x400});
    Ints(ok, "ExStyles", {1});
    Ints(ok, "textFormat", {0x8 | 0x10});
    Ints(ok, "windowColor", {255, 180, 60, 160});
    Ints(ok, "textColor", {255, 255, 255, 255});
    Block* exit = Control(root, "Button", 1002, 160, 150, 120, 30);
    exit->NewKey("caption")->AddString("$EXIT");
    Ints(exit, "Flags", {0x8});
    Ints(exit, "ExStyles", {1 | 4});
    Ints(exit, "textFormat", {0x8 | 0x10});
    Ints(exit, "windowColor", {60, 120, 255, 160});
    Block* image = Control(root, "Image", 3, 20, 30, 64, 64);
    image->NewKey("drawSprite")->AddString("Logo");
    Ints(image, "ExStyles", {0x2 | 0x4});
    Block* bar = Control(root, "ProgressBar", 4, 20, 110, 260, 12);
    Ints(bar, "windowColor", {80, 220, 80, 255});
    Block* title = Control(root, "Text", 5, 100, 30, 180, 20);
    title->NewKey("caption")->AddString("Vesk UI toolkit");
    Ints(title, "textColor", {255, 240, 200, 255});
    Block* loading = Control(root, "Text", 6, 100, 60, 180, 20);
    loading->NewKey("caption")->AddString("$LOAD");
    Ints(loading, "textFormat", {0x2});
    // The game fills the combo box; its list drops over the controls below it.
    Block* combo = Control(root, "ComboBox", kDemoCombo, 100, 84, 180, 20);
    Ints(combo, "textColor", {255, 255, 255, 255});
    Ints(combo, "windowColor", {40, 56, 80, 240});
    Block* edit = Control(root, "Edit", 7, 20, 126, 120, 20);
    Ints(edit, "maxTextLength", {32});
    Ints(edit, "textFormat", {0x10});
    Ints(edit, "textColor", {255, 255, 255, 255});
    Block* list = Control(root, "ListBox", 8, 150, 126, 130, 20);
    list->NewKey("ChatLike")->AddBool(true);
    Ints(list, "textColor", {200, 220, 255, 255});
    RichTextControl(root);
    AddReportListAndModelView(root);
    return VScriptBytes(root);
}

} // namespace

bool DemoFont(std::string& fontFile, std::string& texture, int32_t cellHeight)
{
    if (cellHeight < 4 || cellHeight > 128)
        return false;
    UI_Font raster;
    char face[] = "DejaVu Sans";
    raster.Create(face, 0, cellHeight, 32);
    if (raster.m_LineHeight <= 0)
        return false;
    FontDesc desc;
    desc.name = "DejaVu Sans";
    desc.style = std::to_string(cellHeight) + " antialiased";
    desc.lineHeight = uint32_t(raster.m_LineHeight);
    desc.baseline = uint32_t(raster.m_Ascent);
    // The smallest square atlas of 256, 512 or 1024 pixels that holds every glyph with a pixel
    // between them; a font too large for the largest is refused rather than cut short.
    struct Place
    {
        uint32_t x = 0, y = 0;
    };
    std::array<Place, 224> places{};
    uint32_t atlas = 0;
    for (uint32_t size = 256; size <= 1024 && atlas == 0; size *= 2)
    {
        uint32_t x = 1, y = 1, rowHeight = 0;
        bool fits = true;
        for (int c = 32; c < 256 && fits; ++c)
        {
            const UI_Font::stGlyph& g = raster.m_Glyphs[c];
            if (g.m_Bitmap == nullptr || g.m_Pitch <= 0 || g.m_Rows <= 0)
                continue;
            const uint32_t w = uint32_t(g.m_Pitch), h = uint32_t(g.m_Rows);
            if (x + w + 1 > size)
            {
                x = 1;
                y += rowHeight + 1;
                rowHeight = 0;
            }
            if (x + w + 1 > size || y + h + 1 > size)
                fits = false;
            places[size_t(c - 32)] = {x, y};
            x += w + 1;
            rowHeight = std::max(rowHeight, h);
        }
        if (fits)
            atlas = size;
    }
    if (atlas == 0)
        return false;
    std::vector<uint8_t> alpha(size_t(atlas) * atlas, 0);
    for (int c = 32; c < 256; ++c)
    {
        const UI_Font::stGlyph& g = raster.m_Glyphs[c];
        GlyphRecord& r = desc.glyphs[size_t(c - 32)];
        r.advance = int16_t(c == ' ' ? raster.m_SpaceWidth : g.m_AdvanceX);
        if (g.m_Bitmap == nullptr || g.m_Pitch <= 0 || g.m_Rows <= 0)
            continue;
        const uint32_t w = uint32_t(g.m_Pitch), h = uint32_t(g.m_Rows);
        const Place at = places[size_t(c - 32)];
        for (uint32_t row = 0; row < h; ++row)
            std::memcpy(&alpha[(at.y + row) * atlas + at.x], g.m_Bitmap + size_t(row) * w, w);
        r.width = uint16_t(w);
        r.height = uint16_t(h);
        r.offsetX = int16_t(g.m_OriginX);
        // The quad's top lies this far above the line's top before the baseline is taken off.
        r.offsetY = int16_t(g.m_OriginY);
        r.uLeft = float(at.x) / float(atlas);
        r.vTop = float(at.y) / float(atlas);
        r.uRight = float(at.x + w) / float(atlas);
        r.vBottom = float(at.y + h) / float(atlas);
    }
    fontFile = FontFile(desc);
    texture = imagewriter::Tga(atlas, atlas,
                               [&alpha, atlas](uint32_t, uint32_t, uint32_t px, uint32_t py)
                               { return (uint32_t(alpha[py * atlas + px]) << 24) | 0x00FFFFFFu; });
    return true;
}

std::vector<UIDemoFile> HelpPages()
{
    return {
        {kHelpHome, Page({"<col=ffd040>Vesk help</col><br>",
                          "<img=Logo,JST,0,0,6,0>These pages are rich text: the words wrap at the",
                          "control's width and flow beside a picture placed with JST.<br>",
                          "<l=UI\\Help\\pictures.txt>Pictures</l> in every placement<br>",
                          "<l=UI\\Help\\text.txt>Colours, tabs and breaks</l><br>",
                          "The scroll bar moves the page when it is longer than the control."})},
        {"UI\\Help\\pictures.txt",
         Page({"<col=80c0ff>Pictures</col><br>", "<img=ButtonFace> at the top of its line,<br>",
               "<img=ButtonLit,MID> in the middle,<br>", "<img=ButtonFace,BOT,2,0,2,0> at the bottom, with margins.<br>",
               "<l=$back>Back</l> <l=UI\\Help\\text.txt>Next page</l>"})},
        {"UI\\Help\\text.txt", Page({"<col=ff8040>Colours</col>, <col=40ff80>tabs</col> and breaks.<br>",
                                       "<tab>A tab is four spaces wide.<br>", "<sp>   sp keeps leading spaces.<br>",
                                       "<br>", "<l=UI\\Help\\index.txt>Home</l> <l=$back>Back</l>"})},
    };
}

std::vector<UIDemoFile> UIDemoFiles()
{
    std::string font, fontTexture;
    if (!DemoFont(font, fontTexture))
        return {};
    std::vector<UIDemoFile> files = {
        {"UI\\demo.vfnt", font},
        {"textures\\ui_font.tga", fontTexture},
        {"textures\\ui_cursor.tga", CursorTexture()},
        {"textures\\ui_sprites.tga", SpriteTexture()},
        {"UI\\sprites.veskvs", SpriteFile()},
        {"UI\\strings.veskvs", StringsFile()},
        {"UI\\demo_window.veskvs", WindowFile()},
    };
    // The HUD's fonts 1 to 3, each drawn at its own size so that the HUD's text scales shrink
    // them to readable text instead of blowing a small one up.
    for (const hudwriters::HudFontSize& f : hudwriters::HudFontSizes())
    {
        std::string file, texture;
        if (!DemoFont(file, texture, f.cellHeight))
            return {};
        files.push_back({f.file, std::move(file)});
        files.push_back({f.texture, std::move(texture)});
    }
    for (UIDemoFile& page : HelpPages())
        files.push_back(std::move(page));
    // The HUD's configuration, sprites and pictures: the start menu's strip and logo, the filter
    // volumes.
    for (hudwriters::HudDemoFile& f : hudwriters::HudDemoConfig())
        files.push_back({std::move(f.path), std::move(f.bytes)});
    for (hudwriters::HudDemoFile& f : hudwriters::HudDemoPictures())
        files.push_back({std::move(f.path), std::move(f.bytes)});
    return files;
}

} // namespace Vesk::uiwriters
