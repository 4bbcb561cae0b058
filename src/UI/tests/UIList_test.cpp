// The list control: bounded lines, wrapping, scrolling, chat-like placement and drawing.
#include "UITestSupport.h"

#include "Core/VScript.h"
#include "UI/UIList.h"

#include <cstring>
#include <memory>
#include <string>

using namespace UITest;

namespace
{

// Checks how the list control stores, wraps, scrolls and draws its lines, with a font whose sizes
// make each expected number easy to work out by hand. The fixture makes a parent window without a
// caption, and the tests add lists to it at a fixed corner. Text goes in through AddString or
// AddText, and the results are read back from the stored lines, from the scroll fields or from the
// vertices of a drawing. Six vertices make one glyph, which is how vertex counts turn into
// characters.
class UIListTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        // Printable characters advance 9 and draw 8 x 10; the space advances 5; lines are 10.
        ASSERT_TRUE(LoadGridFont(10, 5));
        m_Parent = m_UI->NewWindowRect(0, 0, 400, 300);
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
    }
    ListCtrl* AddList(int32_t cx, int32_t cy)
    {
        // The corner is fixed at 20, 30 and only the size varies, so expected x positions in the
        // drawings start from 20.
        const WindowRect place = {20, 30, 20 + cx, 30 + cy};
        auto* list = static_cast<ListCtrl*>(m_Parent->AddControl("ListBox", &place));
        EXPECT_NE(list, nullptr);
        return list;
    }
    static std::vector<std::string> Lines(const ListCtrl* l)
    {
        std::vector<std::string> out;
        // GetLine counts from the oldest line, also after a bounded list has wrapped, so the
        // result is in reading order and not in storage order.
        for (int32_t i = 0; i < l->GetNumLines(); ++i)
            out.emplace_back(l->GetLine(i).m_Text.Get());
        return out;
    }
    // The top of each glyph quad drawn.
    static std::vector<float> Tops(const std::vector<UIVertex>& v)
    {
        std::vector<float> out;
        for (size_t i = 0; i + 6 <= v.size(); i += 6)
        {
            // Takes the smallest y of the six vertices, so the order in which a quad's corners are
            // written does not matter.
            float t = v[i].y;
            for (size_t k = i; k < i + 6; ++k)
                t = std::min(t, v[k].y);
            out.push_back(t);
        }
        return out;
    }

    Window* m_Parent = nullptr;
};

TEST_F(UIListTest, ABoundedListOverwritesItsOldestLines)
{
    ListCtrl* l = AddList(200, 100);
    l->SetMaxItems(3);
    const uint32_t insertAfter[5] = {1, 2, 0, 1, 2}; // wrapping to 0 when the list becomes full
    int i = 0;
    for (const char* t : {"1", "2", "3", "4", "5"})
    {
        l->AddString(t, 0xFFFFFFFFu, m_UI);
        EXPECT_EQ(l->m_dwInsertItem, insertAfter[i++]) << t;
    }
    // After five lines the three slots hold 4, 5, 3. The insert index 2 thus points at the oldest
    // line, which is both the first to be read and the next to be overwritten.
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(l->m_dwInsertItem, 2u);
    // Drawn oldest first.
    std::vector<float> tops = Tops(DrawOf(l));
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_LT(tops[0], tops[1]);
    EXPECT_FLOAT_EQ(tops[1] - tops[0], 10.0f);
    // A null string still takes up a line, stored as a single blank, and pushes out the oldest
    // line like any other.
    l->AddString(nullptr, 0, m_UI);
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"4", "5", " "}));
}

TEST_F(UIListTest, AddTextWrapsAtBlanksAndGivesALongWordALineOfItsOwn)
{
    // Letters are 9 wide and blanks 5, so "abc" takes 27 and " def" another 32. At width 59 both
    // fit, as a line may fill the width exactly. "abcdefghijkl" needs 108 and is not split even at
    // width 60. In "abc  def" the break swallows one blank and the second one starts the next
    // line.
    struct Case
    {
        const char* text;
        int32_t width;
        std::vector<std::string> lines;
    } cases[] = {
        {"abc def ghi", 70, {"abc def", "ghi"}},          // 27 + 32 fit, + 32 does not
        {"abc def ghi", 59, {"abc def", "ghi"}},          // 27 + 32 fill the width exactly
        {"abc def ghi", 100, {"abc def ghi"}},
        {"ab cd ef gh", 50, {"ab cd", "ef gh"}},           // each line as full as it goes
        {"abcdefghijkl xy zw", 60, {"abcdefghijkl", "xy zw"}},
        {"abcdefghijkl", 60, {"abcdefghijkl"}},
        {"abc  def", 40, {"abc", " def"}},                // one blank goes at a break
        {"", 40, {""}},
    };
    for (const Case& c : cases)
    {
        ListCtrl* l = AddList(c.width, 100);
        l->AddText(c.text, 0xFF00FF00u, m_UI);
        EXPECT_EQ(Lines(l), c.lines) << c.text << " in " << c.width;
    }
    // Without FormatWin the text is one line; a text past the scratch buffer is cut.
    ListCtrl* l = AddList(40, 100);
    l->m_bFormatWin = false;
    l->AddText("abc def ghi", 0, m_UI);
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"abc def ghi"}));
    ListCtrl* big = AddList(400, 100);
    big->AddText(std::string(3000, 'x').c_str(), 0, m_UI);
    ASSERT_EQ(big->GetNumLines(), 1);
    // One place of the scratch buffer goes to the terminator. The text has no blank, so it stays
    // one line although it is far wider than the list.
    EXPECT_EQ(std::strlen(big->GetLine(0).m_Text.Get()), ListCtrl::kScratchSize - 1);
}

TEST_F(UIListTest, AChatLikeListFillsFromTheBottomAndFollowsItsEnd)
{
    ListCtrl* plain = AddList(200, 100);
    ListCtrl* chat = AddList(200, 100);
    chat->m_bChatLike = true;
    for (ListCtrl* l : {plain, chat})
    {
        l->AddString("a", 0xFFFFFFFFu, m_UI);
        l->AddString("b", 0xFFFFFFFFu, m_UI);
    }
    const std::vector<float> top = Tops(DrawOf(plain)), bottom = Tops(DrawOf(chat));
    ASSERT_EQ(top.size(), 2u);
    ASSERT_EQ(bottom.size(), 2u);
    // Two lines of 10 leave 80 of the 100 pixels free, and the chat-like list puts that space
    // above its first line.
    EXPECT_FLOAT_EQ(bottom[0] - top[0], 80.0f);
    EXPECT_FLOAT_EQ(bottom[1] - top[0], 90.0f);
    for (int i = 0; i < 20; ++i)
        chat->AddString("c", 0xFFFFFFFFu, m_UI);
    // 22 lines are 220 high, less the 100 of the control and plus one: 121. That splits into 12
    // whole lines and 1 pixel, the two values checked last.
    EXPECT_EQ(chat->m_MaxScroll, 22 * 10 - 100 + 1);
    EXPECT_EQ(chat->m_Scroll, chat->m_MaxScroll);
    EXPECT_EQ(chat->m_FirstLine, 12);
    EXPECT_EQ(chat->m_FirstLineOffset, 1);
}

TEST_F(UIListTest, PagingAndHomeAndEndStayWithinTheContent)
{
    ListCtrl* l = AddList(200, 100);
    for (int i = 0; i < 3; ++i)
        l->AddString("x", 0, m_UI);
    l->PageDown();
    EXPECT_EQ(l->m_Scroll, 0); // shorter than the control
    for (int i = 0; i < 27; ++i)
        l->AddString("x", 0, m_UI);
    EXPECT_EQ(l->m_MaxScroll, 201);
    // A page is the control's height, 100. Three pages down would reach 300 but stop at the
    // maximum of 201, and one page up from there gives 101.
    l->PageDown();
    EXPECT_EQ(l->m_Scroll, 100);
    EXPECT_EQ(l->m_FirstLine, 10);
    // The end line is exclusive: the first line, plus the 11 lines that a height of 100 can touch,
    // plus one.
    EXPECT_EQ(l->m_EndLine, 10 + 11 + 1);
    l->PageDown();
    l->PageDown();
    EXPECT_EQ(l->m_Scroll, 201);
    l->PageUp();
    EXPECT_EQ(l->m_Scroll, 101);
    l->ScrollHome();
    EXPECT_EQ(l->m_Scroll, 0);
    l->ScrollEnd();
    EXPECT_EQ(l->m_Scroll, 201);
    // Here the first line is 20 and the same sum would give 32, so the end is held to the 30 lines
    // there are.
    EXPECT_EQ(l->m_EndLine, 30);
}

TEST_F(UIListTest, AScrollInPixelsSplitsExactlyIntoWholeLinesAndTheCutOff)
{
    ListCtrl* l = AddList(200, 100);
    for (int i = 0; i < 30; ++i)
        l->AddString("x", 0, m_UI);
    const struct
    {
        int32_t scroll, first, offset;
    } cases[] = {{0, 0, 0}, {3, 0, 3}, {10, 1, 0}, {14, 1, 4}, {29, 2, 9}, {57, 5, 7}, {201, 20, 1}};
    for (const auto& c : cases)
    {
        l->m_Scroll = c.scroll;
        l->UpdateView();
        EXPECT_EQ(l->m_FirstLine, c.first) << c.scroll;
        EXPECT_EQ(l->m_FirstLineOffset, c.offset) << c.scroll;
    }
}

TEST_F(UIListTest, ALineHeightOfNothingIsRaisedToOne)
{
    ListCtrl* l = AddList(200, 100);
    l->m_dwFlags |= W_FONTSCALE;
    l->m_FontScaleY = 0.0f; // scaled to no height at all
    RenderTest::LogLines log;
    l->AddString("a", 0, m_UI);
    l->AddString("b", 0, m_UI);
    // The failed check is only logged and the run goes on, so the height has to be replaced by 1
    // before it is used to count lines.
    EXPECT_TRUE(log.Has("m_dwStringHeight != 0"));
    EXPECT_EQ(l->m_dwStringHeight, 1);
    // 100 lines of one pixel, plus one. The two lines added are far shorter than the control, so
    // paging down leaves the first line at 0.
    EXPECT_EQ(l->m_VisibleLines, 101);
    l->PageDown();
    EXPECT_EQ(l->m_FirstLine, 0);
}

TEST_F(UIListTest, LinesTakeTheTextColoursAlphaAndTheirOffset)
{
    ListCtrl* l = AddList(200, 100);
    l->m_dwTextColor = 0x80FFFFFFu;
    l->m_dwTextFormat = TF_RIGHT;
    l->AddString("ab", 0xFF123456u, m_UI);
    // "ab" is 18 wide, which leaves 182 to its left when aligned right.
    EXPECT_EQ(l->GetLine(0).m_Offset, 200 - 18);
    l->m_dwTextFormat = TF_HCENTER | TF_RIGHT;
    l->AddString("ab", 0xFF123456u, m_UI);
    // With both flags set centring wins, giving 91.
    EXPECT_EQ(l->GetLine(1).m_Offset, (200 - 18) / 2);
    std::vector<UIVertex> v = DrawOf(l);
    ASSERT_EQ(v.size(), 24u);
    // The line keeps its own colour 123456, while the alpha 80 comes from the control's text
    // colour.
    EXPECT_EQ(v[0].color, 0x80123456u);
    float left = 1e9f;
    for (size_t i = 0; i < 6; ++i)
        left = std::min(left, v[i].x);
    // The first line still stands at its offset of 182 although the format has changed since: the
    // offset is worked out when a line is added. To it come the list's left edge at 20 and the
    // glyph's inset of 1.
    EXPECT_NEAR(left, 20.0f + 182.0f + 1.0f, 0.5f);
}

TEST_F(UIListTest, AWindowFileSetsWrappingAndChatLike)
{
    VScriptSave::Block root{VScriptSave::Block::Root{}};
    root.NewKey("FormatWin")->AddBool(false);
    root.NewKey("ChatLike")->AddBool(true);
    root.NewKey("font")->AddInt(2);
    const std::string bytes = uiwriters::VScriptBytes(root);
    RenderTest::WriteFuzzSeed("ui_window", "list.veskvs", bytes);
    VScript script;
    // This form of Load is given the bytes without their first four, and a size shortened to
    // match.
    VScriptBlock* block = script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "list.veskvs");
    ASSERT_NE(block, nullptr);
    RenderTest::LogLines log;
    ListCtrl l;
    EXPECT_TRUE(l.Load(block));
    EXPECT_FALSE(l.m_bFormatWin);
    EXPECT_TRUE(l.m_bChatLike);
    EXPECT_TRUE(log.Has("WARNING: Window font 2 is not loaded; the control draws no text"));
    l.AddString("a", 0, m_UI); // no font: nothing measured, nothing drawn
    EXPECT_TRUE(DrawOf(&l).empty());
    // The new control belongs to the caller, hence the unique_ptr. It takes over the chat-like
    // setting but starts without lines.
    std::unique_ptr<ListCtrl> ref(static_cast<ListCtrl*>(l.CreateReference()));
    EXPECT_TRUE(ref->m_bChatLike);
    EXPECT_EQ(ref->GetNumLines(), 0);
}

} // namespace
