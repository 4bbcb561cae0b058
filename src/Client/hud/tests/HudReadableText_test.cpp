// The demo's HUD fonts and strings drawn through the menus' own text scales on the headless
// device: the start menu's items and a question's answers come out tall enough to read at each
// window size, the answers apart from each other and inside their box; the options' labels and
// their values as tall, side by side on their rows; the options' buttons and the load window's
// rows as tall, each inside its place.
#include "UI/tests/UITestSupport.h"

#include "Client/app/SaveSlotInfo.h"
#include "Client/hud/HudMenuIngame.h"
#include "Client/hud/HudOptions.h"
#include "Client/hud/HudUtils.h"
#include "Client/hud/HudUtilsSupport.h"
#include "ui/HudDemo.h"
#include "ui/UIDemo.h"
#include "ui/UIWriters.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;

struct Screen
{
    uint32_t width, height;
    // The least ink height of a start menu item ("New game", capitals to descenders) and of a
    // question's answers ("Yes" and "No", capitals only), in pixels.
    int32_t menuItem, answer;
};

class HudReadableTextTest : public UITest::UIFixture, public ::testing::WithParamInterface<Screen>
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        const Screen s = GetParam();
        ASSERT_TRUE(Start(s.width, s.height));
        // Font 0 the toolkit's, fonts 1 to 3 the HUD's, as the demo's ui.veskvs lists them.
        std::string file, texture;
        ASSERT_TRUE(uiwriters::DemoFont(file, texture));
        Write("font0.vfnt", file);
        Write("Textures/font0.tga", texture);
        ASSERT_TRUE(m_UI->LoadFont("font0.vfnt", "textures:font0.tga"));
        int32_t n = 1;
        for (const hudwriters::HudFontSize& f : hudwriters::HudFontSizes())
        {
            ASSERT_TRUE(uiwriters::DemoFont(file, texture, f.cellHeight)) << f.cellHeight;
            const std::string name = "font" + std::to_string(n);
            Write(name + ".vfnt", file);
            Write("Textures/" + name + ".tga", texture);
            ASSERT_TRUE(m_UI->LoadFont((name + ".vfnt").c_str(), ("textures:" + name + ".tga").c_str()));
            ++n;
        }
        ASSERT_EQ(m_UI->GetNumFonts(), 4);
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        hudwriters::AddDemoStrings(root);
        Write("ui/strings.veskvs", uiwriters::VScriptBytes(root));
        m_UI->LoadLocalStrings("ui/strings.veskvs");
    }

    static bool Inked(uint32_t pixel) { return ((pixel >> 16) & 0xFF) > 0x40; }

    // An options page laid out and drawn once it has faded in, as the menu shows it.
    std::vector<uint32_t> DrawPage(hud::OptionsListWindow& page)
    {
        const Screen s = GetParam();
        page.Relayout(true);
        page.m_Appearance = 1.0f;
        page.m_List.m_FadeTime = 10.0f;
        return DrawFrameInto(s.width, s.height, 0xFF000000u, [&] { page.Draw(0.0f, 1.0f, true); }, s.width,
                             s.height);
    }

    // Whether the pixel of a turned window's own frame at (x, y) is inked, taken from where the
    // turn (sine, cosine, centre x, centre y) drew it.
    bool InkedAt(const std::vector<uint32_t>& pixels, const float* turn, int32_t x, int32_t y) const
    {
        const Screen s = GetParam();
        float px = float(x) + 0.5f, py = float(y) + 0.5f;
        hud::menu::Rotate(turn, px, py);
        const int32_t sx = int32_t(std::floor(px)), sy = int32_t(std::floor(py));
        return sx >= 0 && sy >= 0 && sx < int32_t(s.width) && sy < int32_t(s.height) &&
               Inked(pixels[size_t(sy) * s.width + size_t(sx)]);
    }

    // The ink of a box of a turned window's frame, split into runs of inked columns: two runs
    // apart by more than gap empty columns are two words.
    struct Run
    {
        int32_t left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
        int32_t Height() const { return bottom < top ? 0 : bottom - top + 1; }
    };
    std::vector<Run> Runs(const std::vector<uint32_t>& pixels, const float* turn, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, int32_t gap) const
    {
        std::vector<Run> runs;
        int32_t empty = 0;
        for (int32_t x = left; x < right; ++x)
        {
            Run column;
            for (int32_t y = top; y < bottom; ++y)
                if (InkedAt(pixels, turn, x, y))
                {
                    column.top = std::min(column.top, y);
                    column.bottom = y;
                }
            if (column.bottom < 0)
            {
                ++empty;
                continue;
            }
            if (runs.empty() || empty > gap)
                runs.push_back(Run{});
            empty = 0;
            Run& r = runs.back();
            r.left = std::min(r.left, x);
            r.right = x;
            r.top = std::min(r.top, column.top);
            r.bottom = std::max(r.bottom, column.bottom);
        }
        return runs;
    }

    // The rows from the first to the last that the text inks, drawn white on black at the text
    // scale the factors give font 1.
    int32_t InkHeight(float factor, const char* text)
    {
        const Screen s = GetParam();
        const std::vector<uint32_t> pixels = DrawFrameInto(
            s.width, s.height, 0xFF000000u,
            [&]
            {
                hud::menu::SetTextScale(1, factor, factor);
                hud::menu::DrawText(1, 40.0f, 40.0f, 0xFFFFFFFFu, text, nullptr);
            },
            s.width, s.height);
        int32_t top = -1, bottom = -1;
        for (uint32_t y = 0; y < s.height; ++y)
            for (uint32_t x = 0; x < s.width; ++x)
                if (Inked(pixels[size_t(y) * s.width + x]))
                {
                    if (top < 0)
                        top = int32_t(y);
                    bottom = int32_t(y);
                    break;
                }
        return top < 0 ? 0 : bottom - top + 1;
    }
};

TEST_P(HudReadableTextTest, StartMenuItemsAreTallEnoughToRead)
{
    const Screen s = GetParam();
    // The start menu's items: font 1 at 0.5.
    const int32_t item = InkHeight(0.5f, "New game");
    EXPECT_GE(item, s.menuItem) << s.width << "x" << s.height;
    // Not blown up past what a line of the menu holds.
    EXPECT_LT(item, 2 * s.menuItem + 8) << s.width << "x" << s.height;
}

// A question as the menus ask it, with the answers yes and no and with answers of its own: below
// its text, each answer's rows of ink form a band of their own, tall enough to read, the bands
// apart, and all of the answers' ink inside the box.
TEST_P(HudReadableTextTest, AQuestionsAnswersAreTallEnoughApartAndInsideTheirBox)
{
    const Screen s = GetParam();
    const uint32_t own[2] = {hud::WindowCode('B', 'T', 'Y', 'S'), hud::WindowCode('B', 'T', 'N', 'O')};
    for (const uint32_t* buttons : {static_cast<const uint32_t*>(nullptr), own})
    {
        const std::string where =
            std::to_string(s.width) + "x" + std::to_string(s.height) + (buttons != nullptr ? " own answers" : "");
        hud::QueryHudWindow& q = hud::GetQuestionWindow();
        q.Ask("Leave the game?", nullptr, int32_t(s.width) / 4, buttons);
        ASSERT_EQ(q.m_Answers.GetCount(), 2) << where;
        const std::vector<uint32_t> pixels = DrawFrameInto(
            s.width, s.height, 0xFF000000u,
            [&] { q.Draw(1.0f, 1.0f, true); },
            s.width, s.height);
        // The question's text ends 0.4 of its line above the answers' list.
        const int32_t top = q.m_Answers.m_Top - 2, bottom = q.m_Top + q.m_Height;
        struct Band
        {
            int32_t top, bottom;
        };
        std::vector<Band> bands;
        int32_t left = int32_t(s.width), right = -1;
        for (int32_t y = std::max(top, 0); y < int32_t(s.height); ++y)
        {
            bool inked = false;
            for (int32_t x = 0; x < int32_t(s.width); ++x)
                if (Inked(pixels[size_t(y) * s.width + size_t(x)]))
                {
                    inked = true;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            if (!inked)
                continue;
            if (bands.empty() || bands.back().bottom != y - 1)
                bands.push_back({y, y});
            else
                bands.back().bottom = y;
        }
        ASSERT_EQ(bands.size(), 2u) << where << ": the answers' ink runs together or is missing";
        for (const Band& b : bands)
            EXPECT_GE(b.bottom - b.top + 1, s.answer) << where;
        EXPECT_LE(bands.back().bottom, bottom) << where;
        EXPECT_GE(left, q.m_Left) << where;
        EXPECT_LE(right, q.m_Left + q.m_Width) << where;
    }
}

// The options' video page as the menu fills it, drawn turned as it is and sampled back into the
// page's own frame: each row's label is tall enough to read, its value's ink starts on the same
// line of pixels (capitals and digits stand on one cap line), right of the label and inside the
// frame.
TEST_P(HudReadableTextTest, TheVideoPagesLabelsAreReadableAndLinedUpWithTheirValues)
{
    const Screen s = GetParam();
    const std::string where = std::to_string(s.width) + "x" + std::to_string(s.height);
    hud::OptionsListWindow page;
    ASSERT_TRUE(page.Initialize(nullptr, "Video", 5, 1, false));
    const char* resolutions[] = {"800x600", "1024x768", "1280x720", nullptr};
    const char* aspects[] = {"Automatic", "Wide", nullptr};
    const char* onOff[] = {"Off", "On", nullptr};
    const char* quality[] = {"Low", "High", nullptr};
    page.SetListOption(0, "Resolution", resolutions, 2, 0, false);
    page.SetListOption(1, "Aspect ratio", aspects, 0, 1, false);
    page.SetListOption(2, "Vertical sync", onOff, 0, 2, false);
    page.SetSliderOption(3, "Gamma", 0, 100, 50, 3);
    page.SetListOption(4, "Shadows", quality, 1, 4, false);
    const std::vector<uint32_t> pixels = DrawPage(page);

    float turn[4];
    page.Turn(turn);
    const auto inked = [&](int32_t x, int32_t y) { return InkedAt(pixels, turn, x, y); };
    // The labels stand left of the frame's middle, the values right of it.
    const hud::MenuList& list = page.m_List;
    const int32_t middle = (int32_t(0.1f * float(s.width)) + list.m_Right) / 2;
    struct Ink
    {
        int32_t top = -1, bottom = -1, left = 1 << 20, right = -1;
    };
    for (int32_t line = 0; line < list.GetCount(); ++line)
    {
        const int32_t rowTop = list.m_Top + int32_t(float(line) * list.m_LineHeight);
        const int32_t rowBottom = list.m_Top + int32_t(float(line + 1) * list.m_LineHeight);
        Ink label, value;
        for (int32_t y = rowTop; y < rowBottom; ++y)
            for (int32_t x = 0; x < int32_t(s.width); ++x)
                if (inked(x, y))
                {
                    Ink& i = x < middle ? label : value;
                    if (i.top < 0)
                        i.top = y;
                    i.bottom = y;
                    i.left = std::min(i.left, x);
                    i.right = std::max(i.right, x);
                }
        const std::string row = where + " " + list.GetItem(line);
        ASSERT_GE(label.top, 0) << row;
        ASSERT_GE(value.top, 0) << row;
        EXPECT_GE(label.bottom - label.top + 1, s.answer) << row;
        EXPECT_NEAR(value.top, label.top, 1) << row;
        EXPECT_GT(value.left, label.right) << row;
        // As far inside the frame's right edge as the labels start inside its left one: clear of
        // the frame's border.
        EXPECT_LE(value.right, list.m_Right - (list.m_Left - int32_t(0.1f * float(s.width)))) << row;
    }
}

// The options' buttons under the frame, with Defaults shown: each label's first capital is tall
// enough to read, its ink inside its button, and no two buttons overlap or leave the screen.
TEST_P(HudReadableTextTest, TheOptionsButtonsLabelsAreReadableInsideTheirButtonsAndApart)
{
    const Screen s = GetParam();
    const std::string where = std::to_string(s.width) + "x" + std::to_string(s.height);
    hud::OptionsListWindow page;
    ASSERT_TRUE(page.Initialize(nullptr, "Keys", 1, 1, false));
    const char* onOff[] = {"Off", "On", nullptr};
    page.SetListOption(0, "Invert mouse", onOff, 0, 0, false);
    page.ShowDefaults(true);
    const std::vector<uint32_t> pixels = DrawPage(page);
    float turn[4];
    page.Turn(turn);
    using Options = hud::OptionsListWindow;
    const int32_t buttons[] = {Options::BUTTON_DEFAULTS, Options::BUTTON_APPLY, Options::BUTTON_CANCEL};
    float rects[3][4] = {};
    for (int32_t i = 0; i < 3; ++i)
    {
        const hud::HintButton& b = page.m_Buttons[buttons[i]];
        const std::string button = where + " " + b.m_Label;
        float* r = rects[i];
        b.GetRect(hud::gamemenu::TextScale(), r);
        // Around the button, half its height beyond each edge.
        const float margin = 0.5f * (r[3] - r[1]);
        const std::vector<Run> words = Runs(pixels, turn, int32_t(r[0] - margin), int32_t(r[1] - margin),
                                            int32_t(r[2] + margin), int32_t(r[3] + margin), 0);
        ASSERT_FALSE(words.empty()) << button;
        EXPECT_GE(words.front().Height(), s.answer) << button << ": its first capital";
        EXPECT_GE(float(words.front().left), r[0] - 1.0f) << button;
        EXPECT_LE(float(words.back().right), r[2] + 1.0f) << button;
        for (const Run& w : words)
        {
            EXPECT_GE(float(w.top), r[1] - 1.0f) << button;
            EXPECT_LE(float(w.bottom), r[3] + 1.0f) << button;
        }
        EXPECT_GE(r[0], 0.0f) << button;
        EXPECT_LE(r[2], float(s.width)) << button;
        EXPECT_LE(r[3], float(s.height)) << button;
        if (i > 0)
        {
            EXPECT_LT(rects[i - 1][2], r[0]) << button << " and the one left of it";
        }
    }
}

// The load window's rows: each saved game's title, its date and its time apart from each other,
// their capitals tall enough to read, all of the row inside the window's frame.
TEST_P(HudReadableTextTest, TheSavedGamesTitlesAndDatesAreReadableApartAndInsideTheFrame)
{
    const Screen s = GetParam();
    const std::string where = std::to_string(s.width) + "x" + std::to_string(s.height);
    static std::string folder;
    folder = m_Dir + "/profile";
    std::filesystem::create_directories(folder);
    // The third title is far too long for the room before the date: it is cut short with dots.
    const char* titles[] = {"Back room of the store", "Hall by the yard gate",
                            "The long way round the back of the store, over the yard wall and past the guards"};
    for (int32_t slot = 0; slot < 3; ++slot)
    {
        const std::string title = titles[slot];
        const uint32_t header[3] = {kavrel::kSaveFileMagic, kavrel::kSaveFileVersion, uint32_t(title.size())};
        std::ofstream file(folder + "/0" + std::to_string(slot) + ".vsv", std::ios::binary);
        file.write(reinterpret_cast<const char*>(header), sizeof(header));
        file << title;
    }
    const hud::MenuHost host = hud::s_MenuHost;
    hud::s_MenuHost.profilesFolder = [] { return folder.c_str(); };
    hud::SaveGameWindow& window = hud::GetSaveGameWindow();
    window.ShowFrom(nullptr, false, false);
    window.m_Appearance = 1.5f;
    // The listing is taken in the first drawing; the second is measured.
    DrawFrameInto(s.width, s.height, 0xFF000000u, [&] { window.Draw(0.0f, 1.0f, true); }, s.width, s.height);
    window.m_List.m_FadeTime = 10.0f;
    const std::vector<uint32_t> pixels =
        DrawFrameInto(s.width, s.height, 0xFF000000u, [&] { window.Draw(0.0f, 1.0f, true); }, s.width, s.height);
    hud::s_MenuHost = host;
    window.Close();
    ASSERT_EQ(window.m_SaveCount, 3) << where;

    const hud::MenuList& list = window.m_List;
    const float turn[4] = {list.m_Rotation[0], list.m_Rotation[1], list.m_RotationCentre[0],
                           list.m_RotationCentre[1]};
    // The window's frame, as the window lays it out.
    const float frameLeft = 0.1f * float(s.width), frameRight = 0.6f * float(s.width);
    bool cut = false;
    for (int32_t row = 0; row < 3; ++row)
    {
        const std::string at = where + " row " + std::to_string(row);
        const std::string shown = list.GetItem(row);
        cut = cut || (shown.size() > 3 && shown.compare(shown.size() - 3, 3, "...") == 0);
        const int32_t top = list.m_Top + int32_t(float(row) * list.m_LineHeight);
        const int32_t bottom = list.m_Top + int32_t(float(row + 1) * list.m_LineHeight);
        // A space between two words stays under a capital's height; the title, the date and the
        // time stand further apart.
        const std::vector<Run> parts =
            Runs(pixels, turn, int32_t(frameLeft), top, int32_t(s.width), bottom, s.answer);
        ASSERT_EQ(parts.size(), 3u) << at << ": the title, the date and the time";
        for (const Run& p : parts)
            EXPECT_GE(p.Height(), s.answer) << at;
        const std::vector<Run> letters = Runs(pixels, turn, parts[0].left, top, parts[0].right + 1, bottom, 0);
        ASSERT_FALSE(letters.empty()) << at;
        EXPECT_GE(letters.front().Height(), s.answer) << at << ": the title's capital";
        EXPECT_GE(parts[0].left, int32_t(frameLeft)) << at;
        EXPECT_LE(parts[2].right, int32_t(frameRight)) << at;
    }
    EXPECT_TRUE(cut) << where << ": the long title is shown cut short";
}

// A text too wide for its room is cut at a character, never inside one, and ended with dots that
// fit with it; one that fits is left whole; a room narrower than the dots leaves nothing.
TEST_P(HudReadableTextTest, FitTextCutsATooWideTextWithDotsAtACharacter)
{
    hud::menu::SetTextScale(1, 0.4f, 0.4f);
    const auto width = [](const char* t) {
        float w = 0, h = 0;
        hud::menu::TextSize(1, t, w, h);
        return w;
    };
    const char* text = "Caf\xC3\xA9 by the yard gate";
    struct Case
    {
        float room;
        const char* shown;
    };
    const Case cases[] = {
        {width(text), text},
        {width("Caf\xC3\xA9 by the..."), "Caf\xC3\xA9 by the..."},
        {width("Caf\xC3\xA9...") - 0.5f, "Caf..."}, // the two bytes of the accented letter go together
        {width("..."), "..."},
        {width("...") - 1.0f, ""},
    };
    for (const Case& c : cases)
    {
        char out[64];
        hud::menu::FitText(1, text, c.room, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.room;
        EXPECT_LE(width(out), c.room) << c.room;
    }
}

// The least size raises a factor and never lowers one; a font the server does not have, or one
// without a capital's glyph, leaves the factor as it is instead of a division by nothing.
TEST_P(HudReadableTextTest, TheLeastSizeOnlyRaisesAndLeavesABadFontsFactorAlone)
{
    EXPECT_FLOAT_EQ(hud::menu::ReadableFactor(1, 2.0f), 2.0f);
    EXPECT_GE(hud::menu::ReadableFactor(1, 0.1f), 0.28f);
    EXPECT_FLOAT_EQ(hud::menu::ReadableFactor(9, 0.4f), 0.4f);
    FontChar& capital = m_UI->GetFont(1)->m_arChars[uint8_t('H')];
    const uint16_t height = capital.m_Height;
    capital.m_Height = 0;
    EXPECT_FLOAT_EQ(hud::menu::ReadableFactor(1, 0.28f), 0.28f);
    capital.m_Height = height;
}

TEST_P(HudReadableTextTest, EveryPrintableCharacterHasItsGlyphAndATooLargeFontIsRefused)
{
    // The largest font's last characters lie at the far end of its atlas.
    for (int32_t font = 1; font < 4; ++font)
        for (int c = 33; c < 127; ++c)
            EXPECT_GT(m_UI->GetFont(font)->m_arChars[c].m_Width, 0) << "font " << font << " char " << c;
    std::string file, texture;
    EXPECT_FALSE(uiwriters::DemoFont(file, texture, 0));
    EXPECT_FALSE(uiwriters::DemoFont(file, texture, 400));
}

INSTANTIATE_TEST_SUITE_P(Screens, HudReadableTextTest,
                         ::testing::Values(Screen{1280, 720, 16, 12}, Screen{1024, 768, 13, 12},
                                           Screen{800, 600, 11, 11}));

// The demo data holds each HUD font's two files, under the names ui.veskvs gives them.
TEST(HudDemoFonts, EachFontsFilesAreInTheDemoData)
{
    const std::vector<uiwriters::UIDemoFile> files = uiwriters::UIDemoFiles();
    const auto has = [&files](const std::string& path)
    { return std::any_of(files.begin(), files.end(), [&](const uiwriters::UIDemoFile& f) { return f.path == path; }); };
    for (const hudwriters::HudFontSize& f : hudwriters::HudFontSizes())
    {
        EXPECT_TRUE(has(f.file)) << f.file;
        EXPECT_TRUE(has(f.texture)) << f.texture;
        const std::string texture = f.texture;
        EXPECT_EQ(std::string(f.name), "textures:" + texture.substr(texture.find('\\') + 1)) << f.name;
    }
}

} // namespace
