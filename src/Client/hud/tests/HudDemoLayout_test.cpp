// The HUD drawn with the demo's own data (its fonts, sprite sizes and strings) at the three window
// sizes the game offers first: no text or widget stands outside the panel it belongs to or over
// another one. The widgets' calls are taken from the drawing seam's record and measured there.
#include "Client/tests/HudTestSupport.h"

#include "Client/hud/HudDraw.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudPanels.h"
#include "Client/hud/HudRadarShared.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/hud/HudMapInternal.h"
#include "Client/app/LevelMap.h"
#include "UI/UISprite.h"
#include "ui/HudDemo.h"
#include "ui/UIDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace HudTest
{
namespace
{

namespace draw = hud::draw;

struct Screen
{
    uint32_t width, height;
};

struct Box
{
    float left, top, right, bottom;
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

bool Inside(const Box& inner, const Box& outer)
{
    constexpr float kSlack = 1.0f;
    return inner.left >= outer.left - kSlack && inner.right <= outer.right + kSlack &&
           inner.top >= outer.top - kSlack && inner.bottom <= outer.bottom + kSlack;
}

class HudDemoLayout : public HudFixture, public ::testing::WithParamInterface<Screen>
{
protected:
    void SetUp() override
    {
        HudFixture::SetUp();
        ASSERT_TRUE(StartHud(GetParam().width, GetParam().height));
        // The demo's UI files as the game reads them from its archive.
        const std::vector<uiwriters::UIDemoFile> files = uiwriters::UIDemoFiles();
        ASSERT_FALSE(files.empty());
        for (const uiwriters::UIDemoFile& f : files)
        {
            // The fixture's own folders take the files (their names are looked up without case).
            std::string path = f.path;
            std::replace(path.begin(), path.end(), '\\', '/');
            const size_t slash = path.find('/');
            std::string folder = path.substr(0, slash);
            std::transform(folder.begin(), folder.end(), folder.begin(), [](char c) { return char(std::tolower(c)); });
            if (slash != std::string::npos && (folder == "ui" || folder == "textures"))
                path = (folder == "ui" ? "ui" : "Textures") + path.substr(slash);
            Write(path, f.bytes);
        }
        VScript strings;
        ASSERT_TRUE(strings.Load("UI\\strings.veskvs"));
        m_UI->LoadLocalStrings(strings.GetRootBlock());
        ASSERT_TRUE(hud::Initialize("ui\\ui.veskvs"));
        hud::ComputeScreenMetrics();
        ASSERT_GE(m_UI->GetNumFonts(), 4);
    }
    void TearDown() override
    {
        draw::s_Record = nullptr;
        hud::SetCursorMode(false);
        hud::Shut();
        HudFixture::TearDown();
    }
    // The calls of one drawing, inside a UI scene.
    template <class F> std::vector<draw::Step> Record(F&& f)
    {
        std::vector<draw::Step> steps;
        draw::s_Record = &steps;
        m_Server->BeginFrame();
        m_UI->BeginScene();
        f();
        m_UI->EndScene(false);
        m_Server->EndFrame();
        draw::s_Record = nullptr;
        return steps;
    }
    // A sprite step's rectangle, before its turn.
    static Box SpriteBox(const draw::Step& s) { return {s.f[0], s.f[1], s.f[2], s.f[3]}; }
    // A turned text step's rectangle, before its turn, at the text scale it was drawn at.
    Box TextBox(const draw::Step& s)
    {
        const float keepX = m_UI->m_TextScaleX, keepY = m_UI->m_TextScaleY;
        m_UI->m_TextScaleX = s.f[14];
        m_UI->m_TextScaleY = s.f[15];
        int32_t w = 0, h = 0;
        m_UI->GetTextExtent(s.font, s.text.c_str(), w, h);
        m_UI->m_TextScaleX = keepX;
        m_UI->m_TextScaleY = keepY;
        return {s.f[0], s.f[1], s.f[0] + float(w), s.f[1] + float(h)};
    }
    std::string Where() const
    {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
    }
};

// The start tip in its dialog: its title with the title's band and strip, its body, and both
// buttons with their strip stand on the tip's plate.
TEST_P(HudDemoLayout, TheTipsTitleAndButtonsStandOnItsPlate)
{
    hud::SetTipButtons("Understood", nullptr, "Show me later", 2, nullptr);
    hud::SetTipMessage("Out of the store@Take the papers from the store and leave by the hall's gate.\n"
                       "A guard who sees you at the back of the store raises the alarm.\n"
                       "F picks up, O shows the objectives.",
                       true, 10.0f);
    hud::game::TipAnimation = 2.0f;
    const std::vector<draw::Step> steps = Record([] { hud::DrawTipWindow(0.0f, hud::s_AspectScale, true); });
    const ui::Sprite* window = hud::GetSprite("window");
    ASSERT_NE(window, nullptr);
    const auto plate = std::find_if(steps.begin(), steps.end(), [&](const draw::Step& s) { return s.sprite == window; });
    ASSERT_NE(plate, steps.end());
    const Box panel = SpriteBox(*plate);
    int32_t texts = 0;
    for (const draw::Step& s : steps)
    {
        if (&s == &*plate)
            continue;
        if (s.kind == draw::Step::TEXT_ROTATED)
        {
            ++texts;
            EXPECT_TRUE(Inside(TextBox(s), panel)) << Where() << " \"" << s.text << "\" " << TextBox(s) << " on "
                                                   << panel;
        }
        else if (s.kind == draw::Step::SPRITE_SINCOS)
        {
            EXPECT_TRUE(Inside(SpriteBox(s), panel)) << Where() << " a sprite " << SpriteBox(s) << " on " << panel;
        }
    }
    EXPECT_GE(texts, 4) << "the title, the body and the two buttons' labels";
}

// The new objectives' notice, opened: its title lies on the panel's band and plates, each of its
// three lines in the line box, one line under the other.
TEST_P(HudDemoLayout, TheObjectiveNoticeHoldsItsTitleAndLinesOnItsPanel)
{
    for (const char* name : {"Find the papers", "Do not raise the alarm", "Reach the gate"})
    {
        const int32_t i = m_State->level.AddMissionTask(name, 0x54534B30u + uint32_t(m_State->level.m_NumMissionTasks), "", 0);
        hud::ShowObjectivePopup(1, i, nullptr);
    }
    ASSERT_EQ(hud::s_ObjectivePopupCount, 3);
    const float W = float(hud::s_ScreenWidth), H = float(hud::s_ScreenHeight);
    const std::vector<draw::Step> steps = Record(
        [&]
        {
            hud::DrawObjectiveNotice(1.0f, W * 0.234375f, H * 0.11111111f, hud::s_WideScreen, hud::s_AspectScale,
                                     -7.0f * 0.017453292f, hud::s_ObjectivePopupTitle, hud::GetObjectivePopupLines(),
                                     hud::s_ObjectivePopupCount, 1.0f, 0.9f);
        });
    const ui::Sprite* band = hud::GetSprite("menu_ovr");
    const ui::Sprite* plate = hud::GetSprite("map_floor2");
    const ui::Sprite* box = hud::GetSprite("window");
    Box panel{1e9f, 1e9f, -1e9f, -1e9f}, lineBox{};
    for (const draw::Step& st : steps)
    {
        if (st.kind != draw::Step::SPRITE_ROTATED)
            continue;
        const Box b = SpriteBox(st);
        if (st.sprite == band || st.sprite == plate)
            panel = {std::min(panel.left, b.left), std::min(panel.top, b.top), std::max(panel.right, b.right),
                     std::max(panel.bottom, b.bottom)};
        else if (st.sprite == box)
            lineBox = b;
    }
    std::vector<Box> lines;
    for (const draw::Step& st : steps)
    {
        if (st.kind != draw::Step::TEXT_ROTATED)
            continue;
        const Box t = TextBox(st);
        if (st.text == hud::s_ObjectivePopupTitle)
            EXPECT_TRUE(Inside(t, panel)) << Where() << " the title " << t << " on " << panel;
        else
        {
            EXPECT_TRUE(Inside(t, lineBox)) << Where() << " \"" << st.text << "\" " << t << " in " << lineBox;
            lines.push_back(t);
        }
    }
    ASSERT_EQ(lines.size(), 3u) << Where();
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE(lines[i - 1].bottom, lines[i].top + 1.0f) << Where() << " line " << i;
}

// The map screen's tab bar: each cell of the plate holds its label, so no two labels meet.
TEST_P(HudDemoLayout, EachTabLabelFitsItsCellOfTheTabBar)
{
    ASSERT_NE(hud::s_HudSprites, nullptr);
    const ui::Sprite* plate = hud::s_HudSprites->FindSprite("map_layer4");
    ASSERT_NE(plate, nullptr);
    const float W = float(hud::s_ScreenWidth), H = float(hud::s_ScreenHeight);
    const float cell = (float(plate->m_Width) * hud::s_ScaleX - 20.0f * hud::s_ScaleX) / 3.0f;
    hud::SetFontScale(2, 0.9f, 0.8f, H / W * 1280.0f, hud::s_AspectScale);
    for (const char* label : {"OBJECTIVES", "MAP", "INVENTORY"})
    {
        int32_t w = 0, h = 0;
        m_UI->GetTextExtentPixels(2, label, w, h);
        EXPECT_LT(float(w), cell) << Where() << " " << label;
        EXPECT_LT(float(h), float(plate->m_Height) * hud::s_ScaleY) << Where() << " " << label;
    }
}

// The tracked objective's card shares the notice's corner: while the notice is up the card waits,
// its time held, and it shows once the notice has gone.
TEST_P(HudDemoLayout, TheTrackedCardWaitsWhileTheObjectiveNoticeShows)
{
    const int32_t task = m_State->level.AddMissionTask("Find the papers", 0x54534B30u, "", 0);
    hud::ShowObjectivePopup(1, task, nullptr);
    ASSERT_EQ(hud::s_ObjectivePopupState, 1);
    hud::s_TaskMarkerIndex = task;
    hud::s_TaskMarkerForced = false;
    hud::s_TaskMarkerShowTime = 2.0f;
    hud::s_TaskMarkerAlpha = 1.0f;
    const auto cardDrawn = [](const std::vector<draw::Step>& steps)
    {
        return std::any_of(steps.begin(), steps.end(),
                           [](const draw::Step& st) { return st.text == "1. Find the papers"; });
    };
    EXPECT_FALSE(cardDrawn(Record([] { hud::Process(0.5f, 0.5f); }))) << Where();
    EXPECT_FLOAT_EQ(hud::s_TaskMarkerShowTime, 2.0f) << "the card's time waits with it";
    EXPECT_EQ(hud::s_ObjectivePopupState, 1);
    hud::s_ObjectivePopupTime = 0.0f;
    Record([] { hud::Process(0.1f, 0.1f); }); // the notice's time runs out
    ASSERT_EQ(hud::s_ObjectivePopupState, 0);
    EXPECT_TRUE(cardDrawn(Record([] { hud::Process(0.1f, 0.1f); }))) << Where();
}

// The objectives tab: the place and date, the chosen task's title and its description's lines are
// drawn at the text scale they are measured and wrapped at, inside the tab's viewport, one line
// under the other.
TEST_P(HudDemoLayout, TheObjectivesTabsTextsStayInItsViewport)
{
    kavrel::Level& level = m_State->level;
    kavrel::LevelMap map(&level);
    level.m_Map = &map;
    map.m_PlaceName = "The old store";
    map.m_PlaceDate = "Night, 02:00";
    map.m_Tasks = new kavrel::LevelMap::Task[1];
    map.m_NumTasks = 1;
    map.m_Tasks[0].Id = 0x54534B30u;
    map.m_Tasks[0].LongDesc = "The papers lie on the store's floor, beyond the hall's door. Take them and bring them back "
                              "to the hall's gate without being seen by the guards at the back of the store.";
    level.AddMissionTask("Find the papers", 0x54534B30u, "", 0);
    hud::ShowMapScreen(true, 0);
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    Record([&] { hud::DrawObjectives(viewport, 2.0f, hud::s_AspectScale); }); // the list built, all revealed
    const std::vector<draw::Step> steps =
        Record([&] { hud::DrawObjectives(viewport, 0.0f, hud::s_AspectScale); });
    const Box view{float(viewport[0]), float(viewport[1]), float(viewport[2]), float(viewport[3])};
    const float W = float(hud::s_ScreenWidth), H = float(hud::s_ScreenHeight);
    std::vector<Box> lines;
    int32_t texts = 0;
    for (const draw::Step& st : steps)
    {
        if (st.kind != draw::Step::TEXT)
            continue;
        ++texts;
        draw::Step at = st;
        at.f[0] *= W;
        at.f[1] *= H;
        const Box b = TextBox(at);
        EXPECT_TRUE(Inside(b, view)) << Where() << " \"" << st.text << "\" " << b << " in " << view;
        // The description's lines: the text column right of the divider, but for the title.
        const float column = view.left + 0.4f * (view.right - view.left);
        if (b.left > column && st.text != "Find the papers")
            lines.push_back(b);
    }
    EXPECT_GE(texts, 5) << Where() << ": the place, the date, the title and the description's lines";
    ASSERT_GE(lines.size(), 2u) << Where();
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_LE(lines[i - 1].bottom, lines[i].top + 1.0f) << Where() << " line " << i;
    hud::ShowMapScreen(false, 1);
    level.m_Map = nullptr;
}

// The map tab: the floor's name and the tooltip of a task mark under the cursor are drawn at the
// text scale they are measured at: the name inside the tab's viewport, the tooltip's text inside
// its box, the box on the screen, by the cursor and at the screen's lower right corner.
TEST_P(HudDemoLayout, TheMapTabsTextsStayInsideTheirViewportAndBox)
{
    kavrel::Level& level = m_State->level;
    kavrel::LevelMap map(&level);
    level.m_Map = &map;
    // Closed and let go before the map goes, whatever stops the case.
    struct Detach
    {
        kavrel::Level& level;
        ~Detach()
        {
            hud::ShowMapScreen(false, 1);
            level.m_Map = nullptr;
        }
    } detach{level};
    map.m_Floors = new kavrel::LevelMap::Floor[1];
    map.m_NumFloors = 1;
    map.m_Floors[0].CloseViewSize = 50.0f;
    map.m_Floors[0].Desc = "The cellar under the store and the old hall";
    map.m_Marks = new kavrel::LevelMap::Mark[1];
    map.m_NumMarks = 1;
    map.m_Marks[0].Id = 0x54534B30u;
    map.m_Marks[0].Flags = kavrel::LevelMap::Mark::FLAG_ENABLED | kavrel::LevelMap::Mark::FLAG_LINK_TASK;
    level.AddMissionTask("Take the papers from the store and bring them to the gate", 0x54534B30u, "", 0);
    hud::ShowMapScreen(true, 1);
    hud::SetMapFloor(0);
    int32_t viewport[4] = {};
    hud::GetMapRect(viewport, false);
    const Box view{float(viewport[0]), float(viewport[1]), float(viewport[2]), float(viewport[3])};
    const float W = float(hud::s_ScreenWidth), H = float(hud::s_ScreenHeight);
    // The text steps of a drawing, in pixels at their own scale.
    const auto texts = [&](const std::vector<draw::Step>& steps)
    {
        std::vector<std::pair<std::string, Box>> out;
        for (const draw::Step& st : steps)
            if (st.kind == draw::Step::TEXT)
            {
                draw::Step at = st;
                at.f[0] *= W;
                at.f[1] *= H;
                out.emplace_back(st.text, TextBox(at));
            }
        return out;
    };
    int32_t mark = -1, jump = -1;
    const auto name = texts(Record([&] { hud::DrawMapView(0.0f, viewport, hud::s_AspectScale, 0, 0, mark, jump); }));
    ASSERT_EQ(name.size(), 1u) << Where() << ": the floor's name";
    EXPECT_EQ(name[0].first, map.m_Floors[0].Desc.Get());
    EXPECT_TRUE(Inside(name[0].second, view)) << Where() << " " << name[0].second << " in " << view;
    const struct
    {
        int32_t x, y;
    } kCursors[] = {{int32_t(W / 2), int32_t(H / 2)}, {int32_t(W) - 5, int32_t(H) - 5}};
    for (const auto& c : kCursors)
    {
        const auto tip = texts(Record(
            [&] { hud::UpdateMapTab(0.0f, viewport, -1, 0, true, hud::s_AspectScale, true, c.x, c.y); }));
        ASSERT_EQ(tip.size(), 1u) << Where() << " at " << c.x << ", " << c.y;
        EXPECT_EQ(tip[0].first, hud::s_MapTooltip);
        const Box box{float(hud::s_MapTooltipBox[0]), float(hud::s_MapTooltipBox[1]), float(hud::s_MapTooltipBox[2]),
                      float(hud::s_MapTooltipBox[3])};
        EXPECT_TRUE(Inside(tip[0].second, box)) << Where() << " " << tip[0].second << " in " << box;
        EXPECT_TRUE(Inside(box, Box{0.0f, 0.0f, W, H})) << Where() << " " << box;
    }
}

// The score screen's rating row: the label ends left of the panel's middle and each of the seven
// ratings' names, in the row's large font, fits between the middle and the panel's right edge.
TEST_P(HudDemoLayout, EveryRatingNameFitsTheScorePanel)
{
    const float half = 0.15f * float(hud::s_ScreenWidth) - 10.0f * hud::s_ScaleX;
    hud::menu::SetTextScale(1, 0.9f, 0.9f);
    for (const char* id : {"SC12", "SCR1", "SCR2", "SCR3", "SCR4", "SCR5", "SCR6", "SCR7"})
    {
        const char* text = hud::menu::LocalString(hud::WindowCode(id[0], id[1], id[2], id[3]));
        ASSERT_NE(text[0], '\0') << id;
        float w = 0.0f, h = 0.0f;
        hud::menu::TextSize(1, text, w, h);
        EXPECT_LT(w, half) << Where() << " " << id << " \"" << text << "\"";
    }
}

// The marks the HUD draws beside texts are no framed boxes, which read as the boxes of missing
// glyphs: the bullet is a solid square, the title mark and the tick stand clear of their cells'
// corners, and the band behind titles fades out to its edges. Their cells of the demo's sprite atlases, one cell a sprite name in order.
// The texel (cx, cy) of a sprite's cell in the demo's sprite atlases, one cell a sprite name in
// order, as ARGB.
uint32_t AtlasTexel(const std::string& name, uint32_t cx, uint32_t cy)
{
    static const std::vector<std::string> names = hudwriters::HudSpriteNames();
    static const std::vector<hudwriters::HudDemoFile> files = hudwriters::HudDemoConfig();
    const auto at = std::find(names.begin(), names.end(), name);
    EXPECT_NE(at, names.end()) << name;
    const auto index = uint32_t(at - names.begin());
    const std::string atlas = "ui\\hud_atlas" + std::to_string(index / 64) + ".tga";
    const auto file = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.path == atlas; });
    EXPECT_NE(file, files.end()) << atlas;
    const uint32_t x = (index % 64) % 8 * 64 + cx, y = (index % 64) / 8 * 64 + cy;
    const size_t offset = 18 + (size_t(y) * 512 + x) * 4;
    if (file == files.end() || file->bytes.size() < offset + 4)
        return 0u;
    uint32_t argb = 0;
    for (int32_t b = 3; b >= 0; --b)
        argb = argb << 8 | uint8_t(file->bytes[offset + size_t(b)]);
    return argb;
}

TEST(HudDemoMarks, TheBulletTheTitleMarkTheTickAndTheTitleBandAreNoFramedBoxes)
{
    const auto texel = AtlasTexel;
    for (const auto& [cx, cy] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {32, 32}, {63, 1}})
        EXPECT_EQ(texel("rect", cx, cy), 0xFFFFFFFFu) << cx << " " << cy;
    for (const char* name : {"btn_sel", "s_cmpl"})
    {
        EXPECT_EQ(texel(name, 1, 1) >> 24, 0u) << name << ": a clear corner";
        EXPECT_EQ(texel(name, 62, 62) >> 24, 0u) << name;
    }
    EXPECT_EQ(texel("btn_sel", 32, 32), 0xFFFFFFFFu) << "the diamond's middle";
    EXPECT_EQ(texel("s_cmpl", 26, 51), 0xFFFFFFFFu) << "the tick's corner";
    EXPECT_EQ(texel("s_cmpl", 32, 20) >> 24, 0u) << "above the tick";
    // The band behind a title has no frame: it fades out to its edges.
    EXPECT_LE(texel("menu_ovr", 32, 0) >> 24, 8u);
    EXPECT_LE(texel("menu_ovr", 0, 32) >> 24, 8u);
    EXPECT_GT(texel("menu_ovr", 32, 32) >> 24, 64u);
    EXPECT_LT(texel("menu_ovr", 32, 32) >> 24, 160u) << "translucent, for the text under it";
}

// The layers the map screen's frame multiplies over the objectives tab's texts after they are
// drawn (the cover at half alpha, the paper grain over the screen and again over the viewport,
// the page shade at alpha 78) leave those texts light: over the middle of the screen, where the
// texts stand, white stays above 75 percent.
TEST(HudDemoMarks, TheLayersMultipliedOverTheMapScreensTextsKeepThemLight)
{
    // What one multiply pass leaves of white: the texel's grey (by the weights) over its alpha.
    const auto shade = [](uint32_t argb, float alpha, bool luminance)
    {
        const float r = float(argb >> 16 & 0xFFu) / 255.0f, g = float(argb >> 8 & 0xFFu) / 255.0f,
                    b = float(argb & 0xFFu) / 255.0f, a = float(argb >> 24) / 255.0f * alpha;
        const float grey = luminance ? 0.299f * r + 0.587f * g + 0.114f * b : r;
        return 1.0f + (grey - 1.0f) * a;
    };
    float darkest = 1.0f;
    uint32_t at[2] = {};
    for (uint32_t cy = 12; cy < 52; cy += 6)
        for (uint32_t cx = 12; cx < 52; cx += 6)
        {
            const float left = shade(AtlasTexel("back01", cx, cy), 128.0f / 255.0f, true) *
                               shade(AtlasTexel("layer01", cx, cy), 1.0f, true) *
                               shade(AtlasTexel("layer01", cx, cy), 1.0f, false) *
                               shade(AtlasTexel("back03", cx, cy), 78.0f / 255.0f, false);
            if (left < darkest)
            {
                darkest = left;
                at[0] = cx;
                at[1] = cy;
            }
        }
    EXPECT_GT(darkest, 0.75f) << "at " << at[0] << ", " << at[1] << " of the cells";
}

// The start menu's logo over its card spells the title: its letters stand on one line, one run of
// lit columns a letter, on a band that fades out before the picture's edges; no rows of blocks
// that read as the boxes of missing glyphs.
TEST(HudDemoLogo, TheStartMenusLogoSpellsTheTitleOnOneLine)
{
    const std::vector<hudwriters::HudDemoFile> files = hudwriters::HudDemoPictures();
    const auto file = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.path == "ui\\gamelogo.dds"; });
    ASSERT_NE(file, files.end());
    constexpr uint32_t kWidth = 1024, kHeight = 256, kHeader = 128;
    ASSERT_EQ(file->bytes.size(), kHeader + size_t(kWidth) * kHeight * 4);
    const auto alpha = [&](uint32_t x, uint32_t y)
    { return uint8_t(file->bytes[kHeader + (size_t(y) * kWidth + x) * 4 + 3]); };
    // Runs of true in a line of flags.
    const auto runs = [](const std::vector<bool>& lit)
    {
        int32_t n = 0;
        for (size_t i = 0; i < lit.size(); ++i)
            n += lit[i] && (i == 0 || !lit[i - 1]) ? 1 : 0;
        return n;
    };
    std::vector<bool> rows(kHeight, false), columns(kWidth, false);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (alpha(x, y) >= 192) // the letters; the band under them is much fainter
            {
                rows[y] = true;
                columns[x] = true;
            }
    EXPECT_EQ(runs(rows), 1) << "the letters on one line";
    EXPECT_EQ(runs(columns), int32_t(std::string(hudwriters::kLogoTitle).size())) << "a run of columns a letter";
    EXPECT_GT(std::count(rows.begin(), rows.end(), true), 64) << "letters large enough to read at a third of their size";
    for (const auto& [x, y] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {kWidth - 1, 0}, {0, kHeight / 2},
                                                                          {kWidth - 1, kHeight - 1}})
        EXPECT_EQ(alpha(x, y), 0u) << x << " " << y << ": clear around the band";
    EXPECT_GT(alpha(40, kHeight / 2), 0u) << "the band under the title";
    EXPECT_LT(alpha(40, kHeight / 2), 128u);
}

INSTANTIATE_TEST_SUITE_P(Screens, HudDemoLayout,
                         ::testing::Values(Screen{1280, 720}, Screen{1024, 768}, Screen{800, 600}));

} // namespace
} // namespace HudTest
