// Fonts, text drawing and measuring, the text clip and its stack, and the string tables.
#include "UITestSupport.h"

#include <cmath>

using namespace UITest;
using Vesk::VScriptSave::Block;

namespace
{

// A font whose printable characters are 8 x 10 quads placed 1 right of the pen and 8 above its
// line (12 stored, baseline 4), advancing 9; the space advances 5; lines are 16 apart.
uiwriters::FontDesc TestFont()
{
    uiwriters::FontDesc f;
    f.lineHeight = 16;
    f.baseline = 4;
    for (size_t i = 0; i < f.glyphs.size(); ++i)
    {
        uiwriters::GlyphRecord& g = f.glyphs[i];
        g = {8, 10, 1, 12, 9, 0.0f, 0.0f, 0.5f, 0.5f};
    }
    f.glyphs[0] = {0, 0, 0, 0, 5, 0, 0, 0, 0};
    return f;
}

class UITextTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        WriteFont("test.vfnt", uiwriters::FontFile(TestFont()));
        ASSERT_TRUE(m_UI->LoadFont("test.vfnt", "textures:white.tga"));
    }
    void WriteFont(const char* name, const std::string& bytes)
    {
        Write(name, bytes);
        RenderTest::WriteFuzzSeed("ui_font", name, bytes);
    }
    void Begin()
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0); // locks the buffer
    }
    void End()
    {
        m_UI->EndScene(false);
        m_Server->EndFrame();
    }
    // The glyph quads (6 vertices each) that the call writes.
    template <class Call> std::vector<UIVertex> Glyphs(Call call)
    {
        const UIVertex* at = m_UI->m_pLocked;
        call();
        return Written(at);
    }
};

TEST_F(UITextTest, FontsReadTheirRecordsLessTheBaseline)
{
    uiwriters::FontDesc desc = TestFont();
    desc.baseline = 12;
    desc.glyphs['A' - 32].offsetY = 20;
    desc.name = "";                     // the shortest name
    desc.style = std::string(255, 's'); // and the longest
    WriteFont("baseline.vfnt", uiwriters::FontFile(desc));
    Font font;
    ASSERT_TRUE(font.Load("baseline.vfnt", "textures:white.tga"));
    EXPECT_EQ(font.m_arChars[int('A')].m_OffsetY, 8);
    EXPECT_EQ(font.m_arChars[int('A')].m_Advance, 9);
    EXPECT_EQ(font.m_arChars[int('A')].m_URight, 0.5f);
    EXPECT_EQ(font.m_LineHeight, 16);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(font.m_arChars[c].m_Advance + font.m_arChars[c].m_Width, 0) << c;
    EXPECT_STREQ(font.m_FontName.Get(), "baseline.vfnt");

    // A second load whose file is missing leaves the font empty.
    RenderTest::LogLines log;
    EXPECT_FALSE(font.Load("missing.vfnt", "textures:white.tga"));
    EXPECT_TRUE(log.Has("WARNING: Can't load font 'missing.vfnt'"));
    EXPECT_EQ(font.m_arChars, nullptr);
    EXPECT_EQ(font.m_FontTexture, nullptr);
}

TEST_F(UITextTest, BrokenFontFilesFailTheLoad)
{
    const std::string good = uiwriters::FontFile(TestFont());
    std::string magic = good;
    magic[0] = 'X';
    std::string noEnd = "VFNT" + std::string(300, 'n');
    const RenderTest::BrokenFile cases[] = {
        {"", magic},                                                     // silently
        {"ends before its character records", good.substr(0, good.size() - 28)},
        {"a name without its end", noEnd},
        {"", "VF"},
    };
    for (const RenderTest::BrokenFile& c : cases)
    {
        WriteFont("broken.vfnt", c.bytes);
        RenderTest::LogLines log;
        Font font;
        EXPECT_FALSE(font.Load("broken.vfnt", "textures:white.tga")) << c.what;
        EXPECT_EQ(font.m_arChars, nullptr);
        if (c.what[0] != '\0')
            EXPECT_TRUE(log.Has(c.what)) << c.what;
        else
            EXPECT_TRUE(log.lines.empty()) << log.All();
    }
    RenderTest::LogLines log;
    EXPECT_FALSE(m_UI->LoadFont("test.vfnt", "textures:missing.tga"));
    EXPECT_TRUE(log.Has("Font(test.vfnt): Can't load texture textures:missing.tga"));
    EXPECT_EQ(m_UI->GetNumFonts(), 1);
}

TEST_F(UITextTest, MeasuresTakeTheWidestLineAndEveryLine)
{
    struct Case
    {
        const char* text;
        int32_t width, height;
    } cases[] = {
        {"ab\ncde", 27, 32},
        {"", 0, 16},
        {"a b", 23, 16},
        {"a\x01\x02" "b\n", 18, 32}, // control bytes add nothing
    };
    for (const Case& c : cases)
    {
        int32_t w = -1, h = -1;
        m_UI->GetTextExtentPixels(0, c.text, w, h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
    // Scaled: each advance rounded up at the scale, lines a fraction of the screen high.
    m_UI->m_TextScaleX = 0.015625f; // 16 / 1024: sx = 1
    m_UI->m_TextScaleY = 0.025f;    // 19.2 pixels: sy = 1.2
    int32_t w, h;
    m_UI->GetTextExtent(0, "ab\nc", w, h);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 38);
    float sx, sy;
    m_UI->GetFontScale(0, sx, sy);
    EXPECT_FLOAT_EQ(sx, 1.0f);
    EXPECT_FLOAT_EQ(sy, 1.2f);
}

TEST_F(UITextTest, TextIsClippedByItsFirstLineAndStopsAtTheRightEdge)
{
    Begin();
    m_UI->PushTextClip(100, 100, 200, 200);
    // The first line above the clip: nothing, though later lines would be inside.
    EXPECT_TRUE(Glyphs([&] { m_UI->DrawText(0, 150, 84, 0xFFFFFFFFu, "a\nb\nc"); }).empty());
    // Starting inside: every line, even below the bottom.
    std::vector<UIVertex> v = Glyphs([&] { m_UI->DrawText(0, 150, 190, 0xFFFFFFFFu, "a\nb\nc"); });
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(v[1].x, 150.0f - 0.5f + 1.0f); // left-top: pen + offset
    EXPECT_EQ(v[1].y, 190.0f - 0.5f - 8.0f);
    EXPECT_EQ(v[13].y, 190.0f - 0.5f - 8.0f + 32.0f);
    // Glyphs left of the clip are skipped but advance; the first glyph past the right edge ends the
    // text, the lines after it too.
    v = Glyphs([&] { m_UI->DrawText(0, 82, 150, 0xFFFFFFFFu, "abcdefghijklmnop\nxyz"); });
    // Pens at 81.5 + 9k: 'a' and 'b' end at or before 100 and are skipped; 'c' to 'n' start at
    // 99.5 .. 198.5; 'o' at 207.5 is past 200 and ends the text before "xyz".
    ASSERT_EQ(v.size(), 12u * 6u);
    EXPECT_EQ(v[1].x, 99.5f + 1.0f);
    m_UI->PopTextClip();
    End();
}

TEST_F(UITextTest, ScaledLinesAre19Point2PixelsApartOnHalfPixels)
{
    m_UI->m_TextScaleX = 0.015625f;
    m_UI->m_TextScaleY = 0.025f;
    Begin();
    const std::vector<UIVertex> v = Glyphs([&] { m_UI->DrawTextScaled(0, 0.1f, 0.1f, 0xFFFFFFFFu, "a\nb\nc"); });
    ASSERT_EQ(v.size(), 18u);
    // Tops: floor(76.8 - 9.6) + 0.5, then 19.2 and 38.4 lower.
    EXPECT_EQ(v[1].y, std::floor(76.8f - 9.6f) + 0.5f);
    EXPECT_EQ(v[7].y, std::floor(76.8f + 19.2f - 9.6f) + 0.5f);
    EXPECT_EQ(v[13].y, std::floor(76.8f + 38.4f - 9.6f) + 0.5f);
    for (const UIVertex& x : v)
    {
        EXPECT_EQ(x.x - std::floor(x.x), 0.5f);
        EXPECT_EQ(x.y - std::floor(x.y), 0.5f);
    }
    const std::vector<UIVertex> deep =
        Glyphs([&] { m_UI->DrawTextScaledDepth(0, 0.1f, 0.1f, 0.75f, 0xFFFFFFFFu, "a"); });
    EXPECT_EQ(deep[0].z, 0.75f);
    // The space advances by its own advance, rounded up: 'a' at 102.4 + 1, 'b' 9 + 5 further.
    const std::vector<UIVertex> spaced =
        Glyphs([&] { m_UI->DrawTextScaled(0, 0.1f, 0.1f, 0xFFFFFFFFu, "a b"); });
    ASSERT_EQ(spaced.size(), 12u);
    EXPECT_EQ(spaced[1].x, 103.5f);
    EXPECT_EQ(spaced[7].x, 117.5f);
    End();
}

TEST_F(UITextTest, AGlyphThatFindsNoRoomStartsAFreshBuffer)
{
    Begin();
    std::vector<float> xy(1849 * 6, 1.0f);
    std::vector<uint32_t> colors(1849 * 3, 0xFFFFFFFFu);
    m_UI->DrawTriangles(xy.data(), 1849, colors.data());
    ASSERT_EQ(m_UI->m_VBPos, 5553);
    Gpu::ResetDeviceCallCounts();
    m_UI->DrawText(0, 10, 10, 0xFFFFFFFFu, "ab");
    EXPECT_EQ(Calls(DeviceCall::DrawPrimitive), 1u);
    EXPECT_EQ(m_UI->m_BatchStart, 0);
    EXPECT_EQ(m_UI->m_VBPos, 12);
    End();
}

TEST_F(UITextTest, RotatedTextTurnsAboutThePivot)
{
    m_UI->m_TextScaleX = 0.015625f;
    m_UI->m_TextScaleY = 0.0208333333f; // 16 pixels: sy = 1
    Begin();
    const float halfTurn[2] = {0.0f, -1.0f}, noTurn[2] = {0.0f, 1.0f}, pivot[2] = {100.0f, 100.0f};
    const std::vector<UIVertex> plain =
        Glyphs([&] { m_UI->DrawTextRotated(0, 100, 100, 0xFFFFFFFFu, "a", noTurn, pivot, nullptr); });
    const std::vector<UIVertex> turned =
        Glyphs([&] { m_UI->DrawTextRotated(0, 100, 100, 0xFFFFFFFFu, "a", halfTurn, pivot, nullptr); });
    ASSERT_EQ(turned.size(), 6u);
    // Unturned, the glyph sits as scaled text does: pen 100 + offset 1, 8 above the line.
    EXPECT_EQ(plain[1].x, 101.5f);
    EXPECT_EQ(plain[1].y, 92.5f);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(turned[i].x - 100.0f, 100.0f - plain[i].x);
        EXPECT_FLOAT_EQ(turned[i].y - 100.0f, 100.0f - plain[i].y);
    }
    // Without a pivot, about the middle of the given size: (100 + 40 / 2, 100 + 20 / 2).
    const int32_t size[2] = {40, 20};
    const std::vector<UIVertex> sized =
        Glyphs([&] { m_UI->DrawTextRotated(0, 100, 100, 0xFFFFFFFFu, "a", halfTurn, nullptr, size); });
    ASSERT_EQ(sized.size(), 6u);
    EXPECT_FLOAT_EQ(sized[1].x, 240.0f - 101.5f);
    EXPECT_FLOAT_EQ(sized[1].y, 220.0f - 92.5f);
    End();
}

TEST_F(UITextTest, TheClipStackHoldsSixteenAndAnOverflowRestoresNothing)
{
    Begin();
    const Server::TextClip screen = m_UI->m_TextClip;
    m_UI->PushTextClip(-10, 5, 500, 400);
    EXPECT_EQ(m_UI->m_TextClip.left, 0);
    EXPECT_EQ(m_UI->m_TextClip.top, 5);
    EXPECT_EQ(m_UI->m_TextClip.right, 500);
    for (int i = 1; i < 16; ++i)
        m_UI->PushTextClip(i, 5, 500, 400);
    const Server::TextClip sixteenth = m_UI->m_TextClip;
    RenderTest::LogLines log;
    m_UI->PushTextClip(100, 100, 120, 120);
    EXPECT_TRUE(log.Has("WARNING: Server::PushTextClip() -> Stack overflow."));
    EXPECT_EQ(m_UI->m_TextClip.left, sixteenth.left);
    m_UI->PopTextClip(); // the overflowing push's: nothing
    EXPECT_EQ(m_UI->m_TextClip.left, sixteenth.left);
    for (int i = 0; i < 16; ++i)
        m_UI->PopTextClip();
    EXPECT_EQ(m_UI->m_TextClip.left, screen.left);
    EXPECT_EQ(m_UI->m_TextClip.right, screen.right);
    EXPECT_FALSE(log.Has("m_tcStackTop > 0"));
    m_UI->PopTextClip(); // empty: reported, nothing else
    EXPECT_TRUE(log.Has("Assertion failed! (m_tcStackTop > 0)"));
    EXPECT_EQ(m_UI->m_tcStackTop, 0);
    EXPECT_EQ(m_UI->m_TextClip.right, screen.right);
    End();
}

TEST_F(UITextTest, AFontNumberOutsideTheFontsDrawsAndMeasuresNothingWithOneWarning)
{
    RenderTest::LogLines log;
    Begin();
    EXPECT_TRUE(Glyphs([&] { m_UI->DrawText(3, 10, 10, 0xFFFFFFFFu, "abc"); }).empty());
    EXPECT_TRUE(Glyphs([&] { m_UI->DrawTextScaled(-1, 0.1f, 0.1f, 0xFFFFFFFFu, "abc"); }).empty());
    int32_t w = 5, h = 5;
    m_UI->GetTextExtentPixels(1, "abc", w, h);
    EXPECT_EQ(w + h, 0);
    // No font, no scale; a number below 0 finds none either.
    float sx = 5, sy = 5;
    m_UI->GetFontScale(7, sx, sy);
    EXPECT_EQ(sx + sy, 0.0f);
    EXPECT_EQ(m_UI->GetFont(-1), nullptr);
    EXPECT_EQ(m_UI->GetFont(1), nullptr);
    End();
    EXPECT_EQ(log.Count("WARNING: UI font"), 1);
}

class UIStringsTest : public UITextTest
{
protected:
    void WriteStrings(const char* name, const Block& root)
    {
        const std::string bytes = uiwriters::VScriptBytes(root);
        Write(name, bytes);
        RenderTest::WriteFuzzSeed("ui_strings", name, bytes);
    }
};

TEST_F(UIStringsTest, LocalStringsAreFoundByTheirFourCharacterIds)
{
    Block root{Block::Root{}};
    root.NewKey("EXITGAME")->AddString("Leave the game");
    root.NewKey("EXIT")->AddString("Exit");
    root.NewKey("OK")->AddString("Fine");
    root.NewKey("COUNT")->AddInt(3); // not a string: ignored
    Block* hud = root.NewBlock("HUD_STRINGS");
    for (int i = 0; i < 7; ++i)
        hud->NewKey("s")->AddString(("hud " + std::to_string(i)).c_str());
    hud->NewKey("n")->AddFloat(1.0f);
    WriteStrings("strings.veskvs", root);
    m_UI->LoadLocalStrings("strings.veskvs");

    EXPECT_EQ(m_UI->m_NumLocalStrings, 3);
    EXPECT_STREQ(m_UI->GetLocalString(MakeTypeTag('E', 'X', 'I', 'T')), "Leave the game");
    EXPECT_STREQ(m_UI->GetLocalString(MakeTypeTag('O', 'K', ' ', ' ')), "Fine");
    EXPECT_STREQ(m_UI->GetLocalString(MakeTypeTag('C', 'O', 'U', 'N')), "");
    EXPECT_EQ(Server::MakeStringId("AB"), MakeTypeTag('A', 'B', ' ', ' '));
    ASSERT_EQ(m_UI->m_NumHudStrings, 7);
    EXPECT_STREQ(m_UI->m_HudStrings[6], "hud 6");

    m_UI->CreateHudStrings(10);
    ASSERT_EQ(m_UI->m_NumHudStrings, 10);
    EXPECT_STREQ(m_UI->m_HudStrings[6], "hud 6");
    EXPECT_STREQ(m_UI->m_HudStrings[9], "?");
    m_UI->CreateHudStrings(4);
    EXPECT_EQ(m_UI->m_NumHudStrings, 4);
    EXPECT_STREQ(m_UI->m_HudStrings[3], "hud 3");

    // A file that cannot be read changes nothing; a second file replaces both tables.
    m_UI->LoadLocalStrings("missing.veskvs");
    EXPECT_EQ(m_UI->m_NumLocalStrings, 3);
    Block other{Block::Root{}};
    other.NewKey("MENU")->AddString("Menu");
    WriteStrings("other.veskvs", other);
    m_UI->LoadLocalStrings("other.veskvs");
    EXPECT_EQ(m_UI->m_NumLocalStrings, 1);
    EXPECT_EQ(m_UI->m_NumHudStrings, 0);
    EXPECT_STREQ(m_UI->GetLocalString(MakeTypeTag('E', 'X', 'I', 'T')), "");
    m_UI->CreateHudStrings(2);
    EXPECT_STREQ(m_UI->m_HudStrings[1], "?");
    // No strings at all: every table empty.
    Block none{Block::Root{}};
    none.NewKey("N")->AddInt(1);
    WriteStrings("none.veskvs", none);
    m_UI->LoadLocalStrings("none.veskvs");
    EXPECT_EQ(m_UI->m_NumLocalStrings + m_UI->m_NumHudStrings, 0);
    EXPECT_EQ(m_UI->m_LocalStringsArena, nullptr);
}

} // namespace
