// The demo's HUD fonts drawn through the menus' own text scales on the headless device: the start
// menu's items and the questions' answers come out tall enough to read at each window size.
#include "UI/tests/UITestSupport.h"

#include "Client/hud/HudUtils.h"
#include "Client/hud/HudUtilsSupport.h"
#include "ui/HudDemo.h"
#include "ui/UIDemo.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using namespace Vesk;

struct Screen
{
    uint32_t width, height;
    // The least ink height of a start menu item ("New game", capitals to descenders) and of a
    // question's answer ("Yes", capitals only), in pixels.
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
                if (((pixels[size_t(y) * s.width + x] >> 16) & 0xFF) > 0x40)
                {
                    if (top < 0)
                        top = int32_t(y);
                    bottom = int32_t(y);
                    break;
                }
        return top < 0 ? 0 : bottom - top + 1;
    }
};

TEST_P(HudReadableTextTest, MenuItemsAndAnswersAreTallEnoughToRead)
{
    const Screen s = GetParam();
    // The start menu's items: font 1 at 0.5; a question's answers: font 1 at 0.4.
    const int32_t item = InkHeight(0.5f, "New game");
    const int32_t answer = InkHeight(0.4f, "Yes");
    EXPECT_GE(item, s.menuItem) << s.width << "x" << s.height;
    EXPECT_GE(answer, s.answer) << s.width << "x" << s.height;
    // Not blown up past what a line of the menu holds.
    EXPECT_LT(item, 2 * s.menuItem + 8) << s.width << "x" << s.height;
}

INSTANTIATE_TEST_SUITE_P(Screens, HudReadableTextTest,
                         ::testing::Values(Screen{1280, 720, 16, 12}, Screen{1024, 768, 13, 10},
                                           Screen{800, 600, 11, 7}));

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
