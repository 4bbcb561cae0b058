// The edit control: typing, deleting, numeric input, activation by clicks, its window-file keys,
// where it draws its text and its caret.
#include "UITestSupport.h"

#include "Core/Timer.h"
#include "Core/VScript.h"
#include "UI/UIEdit.h"

#include <memory>

using namespace UITest;
using Vesk::VScriptSave::Block;

namespace
{

class UIEditTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        // Printable characters advance 9 and draw 8 x 10 one pixel right of the pen; lines are 16.
        ASSERT_TRUE(LoadGridFont(16, 9));
        m_Parent = m_UI->NewWindowRect(0, 0, 400, 300);
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
    }
    EditCtrl* AddEdit(int32_t l, int32_t t, int32_t r, int32_t b)
    {
        const WindowRect place = {l, t, r, b};
        auto* edit = static_cast<EditCtrl*>(m_Parent->AddControl("Edit", &place));
        EXPECT_NE(edit, nullptr);
        return edit;
    }
    static void Type(EditCtrl* e, uint16_t c, uint16_t key = 0)
    {
        InputInfo in = {-1, -1, 0, key, c, 0};
        e->OnInput(&in, nullptr);
    }
    static void Click(EditCtrl* e, int32_t x, int32_t y)
    {
        InputInfo in = {x, y, 0, 0, 0, IE_LBUTTONDOWN};
        e->OnInput(&in, nullptr);
    }
    // The glyph quads that drawing the control writes (6 vertices each).
    std::vector<UIVertex> DrawChecked(Window* w)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0);
        const UIVertex* at = m_UI->m_pLocked;
        const Server::TextClip clip = m_UI->m_TextClip;
        w->Draw(m_UI);
        const UIVertex* end = m_UI->m_pLocked;
        // The scissor flushes: what was drawn is in the device buffer from the start of the batch.
        std::vector<UIVertex> v = end >= at && end != nullptr ? Written(at) : std::vector<UIVertex>{};
        EXPECT_EQ(m_UI->m_TextClip.left, clip.left);
        EXPECT_EQ(m_UI->m_TextClip.right, clip.right);
        m_UI->EndScene(false);
        m_Server->EndFrame();
        return v;
    }

    Window* m_Parent = nullptr;
};

TEST_F(UIEditTest, TypingAppendsAndDeletingRemovesAtTheEnd)
{
    struct Stroke
    {
        uint16_t c, key;
    };
    struct Case
    {
        const char* name;
        int32_t max;
        bool numeric;
        std::vector<Stroke> strokes;
        const char* expect;
    } cases[] = {
        {"cut at the maximum", 3, false, {{'a', 0}, {'b', 0}, {'c', 0}, {'d', 0}}, "abc"},
        {"numeric", 10, true, {{'a', 0}, {'1', 0}, {'z', 0}, {'9', 0}, {'0', 0}}, "190"},
        {"numeric backspace", 10, true, {{'4', 0}, {'2', 0}, {0, 14}}, "4"},
        {"x with Backspace", 10, false, {{'a', 0}, {'b', 0}, {'x', 14}}, "ab"},
        {"Delete and char 8", 10, false, {{'a', 0}, {'b', 0}, {'c', 0}, {0, 211}, {8, 0}}, "a"},
        {"deleting nothing", 10, false, {{0, 14}, {'q', 0}}, "q"},
        {"controls dropped", 10, false, {{'\t', 0}, {31, 0}, {' ', 0}}, " "},
        {"nothing to type", 0, false, {{'a', 0}}, ""},
    };
    for (const Case& c : cases)
    {
        EditCtrl* e = AddEdit(10, 10, 110, 30);
        e->SetMaxSymbols(c.max);
        e->m_bNumeric = c.numeric;
        e->SetActive(true);
        for (const Stroke& s : c.strokes)
            Type(e, s.c, s.key);
        EXPECT_STREQ(e->GetWindowText(), c.expect) << c.name;
    }
}

TEST_F(UIEditTest, AClickOutsideDeactivatesAndOneInsideActivates)
{
    EditCtrl* e = AddEdit(10, 10, 110, 30);
    EXPECT_FALSE(e->m_bActive);
    Type(e, 'a');
    EXPECT_STREQ(e->GetWindowText(), "");
    Click(e, 50, 20);
    Type(e, 'a');
    Click(e, 200, 200);
    Type(e, 'b');
    EXPECT_STREQ(e->GetWindowText(), "a");
    // A reference starts active, with the source's rules and room for its longest text.
    e->SetMaxSymbols(600);
    e->m_bNumeric = true;
    e->SetWindowTextA("12");
    std::unique_ptr<EditCtrl> ref(static_cast<EditCtrl*>(e->CreateReference()));
    EXPECT_TRUE(ref->m_bActive);
    EXPECT_STREQ(ref->GetWindowText(), "12");
    for (int i = 0; i < 700; ++i)
        Type(ref.get(), '7');
    EXPECT_EQ(std::strlen(ref->GetWindowText()), 600u);
    EXPECT_GE(ref->m_TextBufSize, 602);
}

TEST_F(UIEditTest, TheBufferHoldsTheLongestTextWithTheCaretAndTheEnd)
{
    EditCtrl* e = AddEdit(10, 10, 110, 30);
    EXPECT_EQ(e->m_TextBufSize, 259); // 255 symbols and 4
    // A limit that still fits keeps the buffer, one more takes a new one of limit + 4; both empty
    // the text. A limit of 0 changes nothing else.
    const struct
    {
        int32_t max;
        int32_t size;
        const char* text;
    } cases[] = {{257, 259, ""}, {258, 262, ""}, {10, 262, ""}, {0, 262, "kept"}};
    for (const auto& c : cases)
    {
        e->SetWindowTextA("kept");
        e->SetMaxSymbols(c.max);
        EXPECT_EQ(e->m_TextBufSize, c.size) << c.max;
        EXPECT_STREQ(e->GetWindowText(), c.text) << c.max;
    }
}

TEST_F(UIEditTest, AWindowFileSetsTheLimitAndNumericAndWarnsOfBadValues)
{
    struct Case
    {
        int32_t max, font;
        const char* warning;
        int32_t expectMax;
    } cases[] = {
        {5, 0, nullptr, 5},
        {-4, 0, "WARNING: Window key 'maxTextLength' is negative (-4), ignored", 255},
        {8, 3, "WARNING: Window font 3 is not loaded; the control draws no text", 8},
    };
    for (const Case& c : cases)
    {
        Block root{Block::Root{}};
        root.NewKey("maxTextLength")->AddInt(c.max);
        root.NewKey("numeric")->AddBool(true);
        root.NewKey("font")->AddInt(c.font);
        root.NewKey("caption")->AddString("7");
        const std::string bytes = uiwriters::VScriptBytes(root);
        RenderTest::WriteFuzzSeed("ui_window", ("edit" + std::to_string(c.max) + ".veskvs").c_str(), bytes);
        VScript script;
        VScriptBlock* block = script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "edit.veskvs");
        ASSERT_NE(block, nullptr);
        RenderTest::LogLines log;
        EditCtrl e;
        EXPECT_TRUE(e.Load(block));
        EXPECT_EQ(e.m_MaxSymbols, c.expectMax);
        EXPECT_TRUE(e.m_bNumeric);
        EXPECT_STREQ(e.GetWindowText(), "7");
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(log.Has(c.warning)) << c.warning;
        }
        e.SetActive(true);
        Type(&e, 'a');
        Type(&e, '3');
        EXPECT_STREQ(e.GetWindowText(), "73");
    }
}

TEST_F(UIEditTest, TextIsPlacedRightOfCentreAndALongTextKeepsItsEndInView)
{
    struct Case
    {
        const char* text;
        uint32_t format;
        float firstX;
    } cases[] = {
        {"abc", 0, 11.0f},                      // 10 + 1
        {"abc", TF_HCENTER, 11.0f + 36.0f},     // (100 - 27) / 2
        {"abc", TF_RIGHT | TF_HCENTER, 84.0f},  // right wins: 10 + 73 + 1
        {"abcdefghijklm", TF_HCENTER, -6.0f},   // 117 wide: 10 + (100 - 117) + 1
    };
    EditCtrl* e = AddEdit(10, 10, 110, 30);
    for (const Case& c : cases)
    {
        e->SetWindowTextA(c.text);
        e->m_dwTextFormat = c.format;
        std::vector<UIVertex> v = DrawChecked(e);
        ASSERT_FALSE(v.empty()) << c.text;
        // The last glyph ends 8 pixels after its pen plus one.
        float right = -1e9f;
        for (const UIVertex& p : v)
            right = std::max(right, p.x);
        // (Glyphs that touch the clip's edge are cut half a pixel inside it.)
        EXPECT_NEAR(right, c.firstX + float(std::strlen(c.text) - 1) * 9.0f + 8.0f, 0.5f) << c.text << " " << c.format;
        if (c.firstX >= 10.0f)
        {
            EXPECT_EQ(v.size(), std::strlen(c.text) * 6);
            float left = 1e9f;
            for (const UIVertex& p : v)
                left = std::min(left, p.x);
            EXPECT_NEAR(left, c.firstX, 0.5f);
        }
        else
        {
            EXPECT_LT(v.size(), std::strlen(c.text) * 6); // the start is clipped away
        }
    }
}

TEST_F(UIEditTest, TextIsPlacedDownwardsByItsFormatWhenItIsShorterThanTheControl)
{
    // 16-pixel lines in a 20-pixel control; glyph tops lie 8 above the pen, which is half a
    // pixel up and left.
    const struct
    {
        uint32_t format;
        float top;
    } cases[] = {{0, 1.5f}, {TF_VCENTER, 3.5f}, {TF_BOTTOM, 5.5f}, {TF_VCENTER | TF_BOTTOM, 3.5f}};
    EditCtrl* e = AddEdit(10, 10, 110, 30);
    e->SetWindowTextA("a");
    for (const auto& c : cases)
    {
        e->m_dwTextFormat = c.format;
        const std::vector<UIVertex> v = DrawChecked(e);
        ASSERT_EQ(v.size(), 6u) << c.format;
        EXPECT_EQ(v[1].y, c.top) << c.format;
    }
    e->SetFont(5); // not loaded: nothing is drawn
    EXPECT_TRUE(DrawChecked(e).empty());
}

TEST_F(UIEditTest, TheCaretBlinksEveryQuarterSecondAndNeverStaysInTheText)
{
    EditCtrl* e = AddEdit(10, 10, 110, 30);
    e->SetWindowTextA("ab");
    EXPECT_EQ(DrawChecked(e).size(), 12u); // inactive: no caret
    e->SetActive(true);
    e->m_CaretTime = -1;
    EXPECT_EQ(DrawChecked(e).size(), 18u); // the first draw turns it on
    EXPECT_STREQ(e->GetWindowText(), "ab");
    EXPECT_EQ(DrawChecked(e).size(), 18u); // within the phase
    // The phase flips when more than 0.25 s lie between the last flip and now, either way.
    const int32_t now = int32_t(GlobalTimer::GetTime() * 1000.0f);
    e->m_CaretTime = now + 260;
    EXPECT_EQ(DrawChecked(e).size(), 12u); // off
    EXPECT_STREQ(e->GetWindowText(), "ab");
    e->m_CaretTime = now + 240;
    EXPECT_EQ(DrawChecked(e).size(), 12u); // still off
    e->m_CaretTime = now + 300;
    EXPECT_EQ(DrawChecked(e).size(), 18u); // on again
    // A bar caret: a rectangle after the text, its height up from the text's bottom.
    e->m_CaretHeight = 2;
    e->m_CaretTime = int32_t(GlobalTimer::GetTime() * 1000.0f);
    std::vector<UIVertex> v = DrawChecked(e);
    ASSERT_EQ(v.size(), 18u);
    float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    for (size_t i = 12; i < 18; ++i)
    {
        box[0] = std::min(box[0], v[i].x);
        box[1] = std::min(box[1], v[i].y);
        box[2] = std::max(box[2], v[i].x);
        box[3] = std::max(box[3], v[i].y);
    }
    // Rectangles sit half a pixel up and left: x 28..37, y 24..26.
    EXPECT_FLOAT_EQ(box[0], 27.5f);
    EXPECT_FLOAT_EQ(box[2], 36.5f);
    EXPECT_FLOAT_EQ(box[1], 23.5f);
    EXPECT_FLOAT_EQ(box[3], 25.5f);
    EXPECT_STREQ(e->GetWindowText(), "ab");
}

} // namespace
