// The HUD drawn with the demo's own data (its fonts, sprite sizes and strings) at the three window
// sizes the game offers first: no text or widget stands outside the panel it belongs to or over
// another one. The widgets' calls are taken from the drawing seam's record and measured there.
#include "Client/tests/HudTestSupport.h"
#include "Client/player/ActorControl.h"

#include "Client/hud/HudDraw.h"
#include "Client/hud/HudInternal.h"
#include "Client/hud/HudPanels.h"
#include "Client/hud/HudRadarShared.h"
#include "Client/hud/HudUtilsSupport.h"
#include "Client/hud/HudMapInternal.h"
#include "Client/app/LevelMap.h"
#include "Client/characters/BaseCombatActor.h"
#include "Client/objects/BaseCombatWeapon.h"
#include "Client/objects/BaseCombatWeaponTemplate.h"
#include "Visibility/Camera.h"
#include "World/VmfNode.h"
#include "UI/UISprite.h"
#include "ui/HudDemo.h"
#include "ui/UIDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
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

// The start tip in its dialog: its body, its title on the title's band and both buttons' labels on
// the buttons' strip all stand on the tip's plate, whose border holds the title above the body and
// the buttons under it.
TEST_P(HudDemoLayout, TheTipsBodyTitleAndButtonsStandOnTheirPlates)
{
    hud::SetTipButtons("Understood", nullptr, "Show me later", 2, nullptr);
    const char* const body = "Take the papers from the store and leave by the hall's gate.\n"
                             "A guard who sees you at the back of the store raises the alarm.\n"
                             "F picks up, O shows the objectives.";
    hud::SetTipMessage((std::string("Out of the store@") + body).c_str(), true, 10.0f);
    hud::game::TipAnimation = 2.0f;
    const std::vector<draw::Step> steps = Record([] { hud::DrawTipWindow(0.0f, hud::s_AspectScale, true); });
    const ui::Sprite* window = hud::GetSprite("window");
    const ui::Sprite* band = hud::GetSprite("menu_ovr");
    const ui::Sprite* strip = hud::GetSprite("map_floor3");
    ASSERT_NE(window, nullptr);
    // The steps are all turned about the tip's middle: their rectangles before the turn compare.
    Box plate{}, titleBand{}, buttonStrip{};
    for (const draw::Step& st : steps)
    {
        if (st.sprite == window)
            plate = SpriteBox(st);
        else if (st.sprite == band)
            titleBand = SpriteBox(st);
        else if (st.sprite == strip)
            buttonStrip = SpriteBox(st); // the last one drawn: the title's strip comes first
    }
    ASSERT_GT(plate.right, plate.left) << Where();
    ASSERT_GT(buttonStrip.top, plate.top) << Where() << " the buttons' strip";
    int32_t texts = 0;
    for (const draw::Step& st : steps)
    {
        if (st.kind != draw::Step::TEXT_ROTATED)
            continue;
        ++texts;
        const Box t = TextBox(st);
        if (st.text == body)
            EXPECT_TRUE(Inside(t, plate)) << Where() << " the body " << t << " on " << plate;
        else if (st.text == "Out of the store")
        {
            EXPECT_GE(t.left, titleBand.left - 1.0f) << Where() << " the title " << t << " on " << titleBand;
            EXPECT_LE(t.right, titleBand.right + 1.0f) << Where() << " the title " << t << " on " << titleBand;
            EXPECT_LT(titleBand.top, t.bottom) << Where() << " the band under the title's letters";
            EXPECT_LE(t.bottom, plate.top + 0.5f * (plate.bottom - plate.top)) << Where() << " above the body";
            EXPECT_TRUE(Inside(t, plate)) << Where() << " the title " << t << " on " << plate;
        }
        else
        {
            EXPECT_TRUE(Inside(t, buttonStrip)) << Where() << " \"" << st.text << "\" " << t << " on " << buttonStrip;
            EXPECT_TRUE(Inside(t, plate)) << Where() << " \"" << st.text << "\" " << t << " on " << plate;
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
        m_UI->GetTextExtent(2, label, w, h);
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
// its box, the box on the screen, by the cursor and at the screen's lower right corner; and the
// tab bar's labels in their cells.
TEST_P(HudDemoLayout, TheMapScreensTextsStayInsideTheirViewportBoxAndTabCells)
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

    // The tab bar's labels, drawn at the text scale they are measured at: each inside its third
    // of the bar's plate, whatever the window's size.
    const ui::Sprite* plate = hud::s_HudSprites->FindSprite("map_layer4");
    ASSERT_NE(plate, nullptr);
    const float barWidth = float(plate->m_Width) * hud::s_ScaleX, cell = (barWidth - 20.0f * hud::s_ScaleX) / 3.0f;
    const float barLeft = (W - barWidth) / 2.0f + 10.0f * hud::s_ScaleX, barTop = 20.0f * hud::s_ScaleY;
    const Box bar{barLeft, barTop, barLeft + 3.0f * cell, barTop + float(plate->m_Height) * hud::s_ScaleY};
    std::vector<std::pair<std::string, Box>> labels;
    for (const auto& t : texts(Record([&] { hud::DrawVectorMap(true, 0.0f, 0.0f, hud::s_AspectScale); })))
        if (t.first == "OBJECTIVES" || t.first == "MAP" || t.first == "INVENTORY")
            labels.push_back(t);
    ASSERT_EQ(labels.size(), 3u) << Where() << ": the tab bar's labels";
    for (size_t i = 0; i < labels.size(); ++i)
    {
        const Box own{bar.left + float(i) * cell, bar.top, bar.left + float(i + 1) * cell, bar.bottom};
        EXPECT_TRUE(Inside(labels[i].second, own)) << Where() << " " << labels[i].first << " " << labels[i].second
                                                   << " in " << own;
    }
}

// The map's place names, drawn by the level map in the demo's font over the whole screen: their
// capitals tall enough to read and at most half as tall again, smaller in the farthest view than
// in the closest, one from its point rightwards, the other, right aligned, ending at its point.
TEST_P(HudDemoLayout, TheMapsPlaceNamesAreReadableAndStandAtTheirPoints)
{
    const Screen s = GetParam();
    const int32_t least = s.height < 720 ? 11 : 12;
    kavrel::LevelMap map(&m_State->level);
    map.m_Floors = new kavrel::LevelMap::Floor[1];
    map.m_NumFloors = 1;
    map.m_Marks = new kavrel::LevelMap::Mark[2];
    map.m_NumMarks = 2;
    // The identity's view: (0, 0) the screen's middle, (0, -0.5) halfway down its lower half.
    map.m_Marks[0].Inscription = "HALL";
    map.m_Marks[1].Inscription = "YARD";
    map.m_Marks[1].Position = Vector3(0.0f, -0.5f, 0.0f);
    map.m_Marks[1].Flags |= kavrel::LevelMap::Mark::FLAG_RIGHT_ALIGN;
    const float W = float(s.width), H = float(s.height);
    const float rect[4] = {0.0f, 0.0f, W, H};
    const ui::Sprite* sprites[kavrel::LevelMap::NUM_MARK_SPRITES] = {};
    int32_t closer = 0;
    for (const float viewSize : {100.0f, 700.0f})
    {
        const std::string where = Where() + " view " + std::to_string(int32_t(viewSize));
        const std::vector<uint32_t> pixels = DrawFrameInto(
            s.width, s.height, 0xFF000000u,
            [&] { map.DrawMarks(255, sprites, 0.0f, 0, Matrix4::IDENTITY, rect, hud::s_AspectScale, viewSize, -1, -1); },
            s.width, s.height);
        // The ink of each half of the screen, the first name's above the second's.
        struct Ink
        {
            int32_t left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        } ink[2];
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x)
                if (((pixels[size_t(y) * s.width + x] >> 16) & 0xFF) > 0x40)
                {
                    Ink& i = ink[y < s.height * 5 / 8 ? 0 : 1];
                    i.left = std::min(i.left, int32_t(x));
                    i.right = std::max(i.right, int32_t(x));
                    i.top = std::min(i.top, int32_t(y));
                    i.bottom = std::max(i.bottom, int32_t(y));
                }
        for (int32_t n = 0; n < 2; ++n)
        {
            const std::string name = where + " " + map.m_Marks[n].Inscription;
            ASSERT_GE(ink[n].bottom, 0) << name;
            const int32_t height = ink[n].bottom - ink[n].top + 1;
            EXPECT_GE(height, least) << name;
            EXPECT_LE(2 * height, 3 * least) << name;
            if (n == 0)
            {
                if (closer > 0)
                {
                    EXPECT_LT(height, closer) << name << ": smaller than in the closer view";
                }
                closer = height;
            }
            EXPECT_NEAR(float(ink[n].top), n == 0 ? H / 2.0f : 0.75f * H, float(height)) << name;
        }
        EXPECT_NEAR(float(ink[0].left), W / 2.0f, 3.0f) << where << " HALL starts at its point";
        EXPECT_NEAR(float(ink[1].right), W / 2.0f, 3.0f) << where << " YARD ends at its point";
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
    // A dark shade, under which a white title reads over a light scene too (the tip's title stands
    // on it above the tip's plate); full a sixth of the way in.
    for (const uint32_t shift : {16u, 8u, 0u})
        EXPECT_LT(texel("menu_ovr", 32, 32) >> shift & 0xFFu, 64u) << "channel at " << shift;
    EXPECT_GT(texel("menu_ovr", 32, 12) >> 24, 128u) << "the band's upper part, behind a title's letters";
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

// Whether two convex quads share more than a sliver of the given width: no edge of either has a
// normal along which they stand apart (or meet by less than the sliver).
bool QuadsMeet(const draw::DrawnQuad& a, const draw::DrawnQuad& b, float sliver)
{
    for (const draw::DrawnQuad* q : {&a, &b})
        for (int32_t k = 0; k < 4; ++k)
        {
            const float ex = q->x[(k + 1) % 4] - q->x[k], ey = q->y[(k + 1) % 4] - q->y[k];
            const float length = std::sqrt(ex * ex + ey * ey);
            if (length < 0.001f)
                continue;
            const float nx = -ey / length, ny = ex / length;
            float aLow = 1e30f, aHigh = -1e30f, bLow = 1e30f, bHigh = -1e30f;
            for (int32_t i = 0; i < 4; ++i)
            {
                const float pa = a.x[i] * nx + a.y[i] * ny, pb = b.x[i] * nx + b.y[i] * ny;
                aLow = std::min(aLow, pa), aHigh = std::max(aHigh, pa);
                bLow = std::min(bLow, pb), bHigh = std::max(bHigh, pb);
            }
            if (aHigh - bLow <= sliver || bHigh - aLow <= sliver)
                return false;
        }
    return true;
}

Box QuadBox(const draw::DrawnQuad& q)
{
    return {*std::min_element(q.x, q.x + 4), *std::min_element(q.y, q.y + 4), *std::max_element(q.x, q.x + 4),
            *std::max_element(q.y, q.y + 4)};
}

// The HUD of play, drawn by the frame as the game draws it, in the states a player sees together:
// the compass (or the radar with instinct), the tracked objective's card or the new objectives'
// notice, a tip in its corner, the health panel, the weapon panel with an action prompt, the
// player's message line and the danger sign. No two elements' drawn rectangles overlap.
class HudPlayLayout : public HudDemoLayout
{
protected:
    void SetUp() override
    {
        HudDemoLayout::SetUp();
        if (HasFatalFailure())
            return;
        kavrel::Level& level = m_State->level;
        VmfNode& node = m_Player.GetModelNode();
        m_Player.m_Node = &node;
        node.m_World = &m_State->world;
        node.m_LocalMatrix.SetTranslationPart(Vector3(0.0f, 0.0f, 0.0f));
        level.m_PlayerControls.As<Vesk::kavrel::ActorControl>(0).m_ControlActor = &m_Player;
        m_Player.m_UniqueID = 0x504C5952u; // 'PLYR', the demo's player, whose portrait sets the message row
        m_Player.m_Health = 64;
        m_Camera.GetCamera()->SetPosition(Vector3(0.0f, 10.0f, -60.0f));
        level.m_ActiveCamera = &m_Camera;
        // Two tasks with their marks on the compass, ahead of the camera and to its right.
        m_Map = new kavrel::LevelMap(&level);
        m_Map->m_Marks = new kavrel::LevelMap::Mark[2];
        m_Map->m_NumMarks = 2;
        constexpr uint32_t kShown = 0x1u | 0x2u | 0x20u;
        m_Map->m_Marks[0] = {};
        m_Map->m_Marks[0].Id = 0x54534B30u;
        m_Map->m_Marks[0].Flags = kShown;
        m_Map->m_Marks[0].Position = Vector3(0.0f, 0.0f, 40.0f);
        m_Map->m_Marks[1].Id = 0x54534B31u;
        m_Map->m_Marks[1].Flags = kShown;
        m_Map->m_Marks[1].Position = Vector3(40.0f, 0.0f, 10.0f);
        m_Map->m_TargetFloor = 0;
        m_Map->m_TargetPos = Vector3(-20.0f, 0.0f, 20.0f);
        level.m_Map = m_Map;
        level.AddMissionTask("Find the papers", 0x54534B30u, "", 0);
        level.AddMissionTask("Leave by the yard's gate", 0x54534B31u, "", 0);
        // A pistol in the hands and the prompt of a lever, its key the action key's cap.
        m_Pistol.ResetForAllocation(0);
        m_Pistol.m_Template = &m_PistolTemplate;
        m_Pistol.m_WeaponClass = kavrel::BaseCombatWeaponTemplate::CLASS_PISTOL;
        m_Pistol.m_ItemFlags |= 4u;
        m_Pistol.m_Cartridges = 5;
        m_PistolTemplate.m_ClipSize = 7;
        m_PistolTemplate.m_WeaponId = 0x50535400u | 'T'; // "PST" and a fourth letter the panel looks up
        hud::s_WeaponItem = &m_Pistol;
        hud::s_WeaponPanelAlpha = 1.0f;
        hud::weapon::SpareUnits = 2;
        hud::weapon::TakedownStringId = 45;
        hud::weapon::TakedownButton = 0;
        hud::s_PromptHighlight = 1.0f;
        hud::s_PromptHighlightId = 45;
        hud::s_HealthShowTime = 15.0f;
        hud::s_StaminaValue = 0.5f;
        // The start tip in its corner, fully in.
        hud::SetTipMessage("Out of the store@Take the papers from the store and leave by the yard's gate.\n"
                           "A guard who sees you raises the alarm.",
                           false, 30.0f);
        hud::game::TipAnimation = 2.0f;
    }
    void TearDown() override
    {
        kavrel::Level& level = m_State->level;
        hud::s_WeaponItem = nullptr;
        level.m_PlayerControls.As<Vesk::kavrel::ActorControl>(0).m_ControlActor = nullptr;
        level.m_ActiveCamera = nullptr;
        level.m_Map = nullptr;
        if (m_Map != nullptr)
            m_Map->Release();
        m_Pistol.m_Template = nullptr;
        HudDemoLayout::TearDown();
    }
    // The elements one frame draws, by name.
    std::vector<draw::ElementBounds> Frame()
    {
        const std::vector<draw::Step> steps = Record([] { hud::Process(0.0f, 0.0f); });
        return draw::Bounds(steps);
    }
    // No two elements meet: where their rectangles share more than the half pixel of the quads'
    // edges, no quad of one meets a quad of the other (a turned plate's rectangle holds corners of
    // the screen that the plate leaves free).
    void ExpectNoOverlap(const std::vector<draw::ElementBounds>& elements, const std::vector<std::string>& expected,
                         const char* state)
    {
        std::string all;
        for (const draw::ElementBounds& e : elements)
        {
            std::ostringstream line;
            line << "\n  " << e.name << " " << Box{e.left, e.top, e.right, e.bottom};
            all += line.str();
        }
        for (const std::string& name : expected)
            EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [&](const auto& e) { return e.name == name; }))
                << Where() << " " << state << ": no " << name << " drawn; drawn:" << all;
        constexpr float kEdge = 0.5f;
        // The overlays on the scene around the screen's middle (the crosshair, the instinct's ring of
        // watching guards, 512 layout units wide) stand over whatever the scene shows, not beside
        // the panels.
        const auto overlay = [](const std::string& name) { return name == "crosshair" || name == "watch ring"; };
        for (size_t i = 0; i < elements.size(); ++i)
            for (size_t j = i + 1; j < elements.size(); ++j)
            {
                const draw::ElementBounds& a = elements[i];
                const draw::ElementBounds& b = elements[j];
                if (overlay(a.name) || overlay(b.name))
                    continue;
                const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
                const float h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
                if (w <= kEdge || h <= kEdge)
                    continue;
                for (const draw::DrawnQuad& qa : a.quads)
                    for (const draw::DrawnQuad& qb : b.quads)
                        if (QuadsMeet(qa, qb, kEdge))
                        {
                            ADD_FAILURE() << Where() << " " << state << ": " << a.name << " "
                                          << Box{a.left, a.top, a.right, a.bottom} << " overlaps " << b.name << " "
                                          << Box{b.left, b.top, b.right, b.bottom} << ", where its quad "
                                          << QuadBox(qa) << " meets " << QuadBox(qb);
                            goto next;
                        }
            next:;
            }
    }

    kavrel::BaseCombatActor m_Player;
    kavrel::CameraObject m_Camera;
    kavrel::LevelMap* m_Map = nullptr;
    kavrel::BaseCombatWeapon m_Pistol;
    kavrel::BaseCombatWeaponTemplate m_PistolTemplate;
};

TEST_P(HudPlayLayout, NoTwoElementsOfThePlayingHudOverlap)
{
    // The tracked objective's card, by the compass.
    hud::s_TaskMarkerIndex = 0;
    hud::s_TaskMarkerForced = true;
    hud::s_TaskMarkerAlpha = 2.0f;
    ExpectNoOverlap(Frame(), {"compass", "tracked objective", "tip", "health", "weapon panel", "action prompt"},
                    "the tracked card");

    // The same with a line in the player's message row, which moves the card down, and the
    // danger sign of a guard who is looking.
    hud::SetPlayerMessage(0, "Someone is coming", 10.0f, 100, false);
    hud::s_PlayerHud[0].fade = 1.0f;
    ExpectNoOverlap(Frame(), {"compass", "tracked objective", "player message", "tip", "weapon panel"},
                    "the card under a message");
    hud::s_PlayerHud[0].text[0] = '\0';
    hud::s_PlayerHud[0].dangerLevel = 0.4f;
    ExpectNoOverlap(Frame(), {"compass", "tracked objective", "danger", "tip", "weapon panel"},
                    "the card and the danger sign");
    hud::s_PlayerHud[0].dangerLevel = 0.0f;
    hud::s_PlayerHud[0].text[0] = '\0';

    // The notice of new objectives takes the card's corner while it shows.
    for (int32_t i = 0; i < 2; ++i)
        hud::ShowObjectivePopup(1, i, nullptr);
    hud::s_ObjectivePopupPhase = 1.0f;
    hud::s_ObjectivePopupTime = 5.0f;
    ExpectNoOverlap(Frame(), {"compass", "objective notice", "tip", "weapon panel", "action prompt"}, "the notice");
    hud::s_ObjectivePopupState = 0;
    hud::s_ObjectivePopupCount = 0;

    // With instinct the radar stands for the compass (and the card is put away).
    m_State->world.instinct = true;
    ExpectNoOverlap(Frame(), {"radar", "tip", "health", "weapon panel", "action prompt"}, "the radar");
    m_State->world.instinct = false;
}

// What an element drew, measured from the record: a sprite by its quad, turned by its turned
// corners, a text by its glyphs; a draw of alpha 0 and a step outside any element count for none.
TEST_P(HudPlayLayout, AnElementsBoundsAreTheQuadsItDrew)
{
    const ui::Sprite* plate = hud::GetSprite("map_floor3");
    ASSERT_NE(plate, nullptr);
    ui::Server* ui = m_UI;
    const float pivot[2] = {149.5f, 124.5f}; // the middle, in the server's half-pixel frame
    const std::vector<draw::Step> steps = Record(
        [&]
        {
            draw::Sprite(ui, *plate, 10.0f, 10.0f, 20.0f, 20.0f, 0xFFFFFFFFu); // no element
            {
                const draw::ElementScope scope("plain");
                draw::Sprite(ui, *plate, 100.0f, 100.0f, 200.0f, 150.0f, 0xFFFFFFFFu);
                const draw::ElementScope inner("faded");
                draw::Sprite(ui, *plate, 0.0f, 0.0f, 50.0f, 50.0f, 0x00FFFFFFu);
            }
            {
                const draw::ElementScope scope("turned");
                draw::SpriteRotated(ui, *plate, 100.0f, 100.0f, 200.0f, 150.0f, 1.5707964f, 0xFFFFFFFFu, pivot);
            }
            const draw::ElementScope scope("text");
            hud::SetFontScale(2, 0.8f, 0.8f, 720.0f, 1.0f);
            draw::Text(ui, 2, 0.5f, 0.5f, 0xFFFFFFFFu, "Wg");
        });
    EXPECT_EQ(draw::s_Element, nullptr);
    const std::vector<draw::ElementBounds> bounds = draw::Bounds(steps);
    ASSERT_EQ(bounds.size(), 3u) << Where() << ": plain, turned and text; nothing unnamed or faded";
    const auto near = [](const draw::ElementBounds& b, const Box& want)
    {
        return std::fabs(b.left - want.left) < 1.0f && std::fabs(b.top - want.top) < 1.0f &&
               std::fabs(b.right - want.right) < 1.0f && std::fabs(b.bottom - want.bottom) < 1.0f;
    };
    const auto box = [](const draw::ElementBounds& b) { return Box{b.left, b.top, b.right, b.bottom}; };
    EXPECT_EQ(bounds[0].name, "plain");
    EXPECT_TRUE(near(bounds[0], {100.0f, 100.0f, 200.0f, 150.0f})) << box(bounds[0]);
    EXPECT_EQ(bounds[1].name, "turned");
    EXPECT_TRUE(near(bounds[1], {125.0f, 75.0f, 175.0f, 175.0f})) << "a quarter turn about the middle " << box(bounds[1]);
    ASSERT_EQ(bounds[1].quads.size(), 1u);
    EXPECT_EQ(bounds[2].name, "text");
    // The glyphs of "Wg": from the pen at the middle of the screen, as wide as the text's extent
    // and reaching below its baseline; two quads.
    int32_t w = 0, h = 0;
    hud::SetFontScale(2, 0.8f, 0.8f, 720.0f, 1.0f);
    m_UI->GetTextExtent(2, "Wg", w, h);
    const float x = 0.5f * float(hud::s_ScreenWidth), y = 0.5f * float(hud::s_ScreenHeight);
    EXPECT_EQ(bounds[2].quads.size(), 2u);
    EXPECT_GE(bounds[2].left, x - 2.0f) << box(bounds[2]);
    EXPECT_LE(bounds[2].right, x + float(w) + 2.0f) << box(bounds[2]);
    EXPECT_GT(bounds[2].right - bounds[2].left, 0.5f * float(w)) << box(bounds[2]);
    EXPECT_GE(bounds[2].top, y - 2.0f) << box(bounds[2]);
    EXPECT_LE(bounds[2].bottom, y + float(h) + 2.0f) << box(bounds[2]);
    EXPECT_GT(bounds[2].bottom - bounds[2].top, 0.5f * float(h)) << box(bounds[2]);
}

// The record of the elements costs the frame nothing it would not draw: the same steps, each
// named for the element that drew it, and a frame outside any record is drawn the same.
TEST_P(HudPlayLayout, EachStepOfTheFrameIsNamedForItsElement)
{
    hud::s_TaskMarkerIndex = 0;
    hud::s_TaskMarkerForced = true;
    hud::s_TaskMarkerAlpha = 2.0f;
    const std::vector<draw::Step> steps = Record([] { hud::Process(0.0f, 0.0f); });
    ASSERT_FALSE(steps.empty());
    for (const draw::Step& st : steps)
    {
        if (st.kind <= draw::Step::PIE_CCW)
        {
            EXPECT_NE(st.element, nullptr) << Where() << " a step of kind " << int32_t(st.kind) << " \"" << st.text
                                           << "\"";
        }
    }
    EXPECT_EQ(draw::s_Element, nullptr) << "every scope gives the outer name back";
}

INSTANTIATE_TEST_SUITE_P(Screens, HudPlayLayout,
                         ::testing::Values(Screen{1280, 720}, Screen{1024, 768}, Screen{800, 600}));

INSTANTIATE_TEST_SUITE_P(Screens, HudDemoLayout,
                         ::testing::Values(Screen{1280, 720}, Screen{1024, 768}, Screen{800, 600}));

} // namespace
} // namespace HudTest
