// The rich-text control: pages and their scroll range, the linked scroll bar, history (links,
// back, home, "$back"), the cross-fade, hover sounds, unsafe link targets and the right button.
#include "UITestSupport.h"

#include "Core/VScript.h"
#include "UI/RichText.h"
#include "UI/UIRichText.h"
#include "UI/UIScrollBar.h"
#include "support/LogLines.h"

#include <string>
#include <vector>

using namespace UITest;
using Vesk::VScriptSave::Block;

namespace
{

// The sound callback is a plain function pointer without a context, so what it hears has to be
// kept at file level. It outlives each fixture, which is why SetUp empties it.
std::vector<uint32_t> g_Played;

void RecordSound(uint32_t sound)
{
    g_Played.push_back(sound);
}

// Notes the event codes in the order they arrive and claims no input, so the control under test
// handles every click itself.
class Events : public IWindowListener
{
public:
    bool WantsInput() override { return false; }
    bool OnInput(Window*, InputInfo*) override { return false; }
    int32_t OnEvent(WindowEvent* e) override
    {
        codes.push_back(e->m_Code);
        return 0;
    }
    std::vector<uint32_t> codes;
};

class UIRichTextTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start(320, 240));
        // Characters advance 9, the space 5, lines are 10 high.
        ASSERT_TRUE(LoadGridFont(10, 5));
        m_Parent = m_UI->NewWindowRect(0, 0, 320, 240);
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
        // Thirty lines of 10: 300 high.
        std::string tall;
        // Twenty-nine breaks separate thirty lines; the last "x" carries no break of its own.
        for (int i = 0; i < 29; ++i)
            tall += "x<br>";
        tall += "x";
        Write("Help/tall.txt", tall);
        // The tests address links by their index in the page, so the order of the tags matters:
        // here 0 is one.txt and 1 is two.txt, while in one.txt index 1 is "$back".
        Write("Help/home.txt", "Start <l=Help/one.txt>one</l> and <l=Help/two.txt>two</l>\r\n");
        Write("Help/one.txt", "<l=Help/two.txt>two</l> <l=$back>back</l>\r\n");
        Write("Help/two.txt", "Two <l=../outside.txt>out</l> <l=/etc/hostname>abs</l> <l=$back>back</l>\r\n");
        g_Played.clear();
    }
    void TearDown() override
    {
        // The controls hold pointers to m_Events, a member of this fixture, so they are closed
        // while it and the UI still exist.
        m_UI->CloseAllWindows();
        UIFixture::TearDown();
    }
    // Takes a position and a size, where the control wants edges: (10, 10, 100, 200) becomes the
    // rectangle 10, 10 to 110, 210. The null check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    RichTextCtrl* Add(int32_t x, int32_t y, int32_t cx, int32_t cy)
    {
        const WindowRect place = {x, y, x + cx, y + cy};
        auto* c = static_cast<RichTextCtrl*>(m_Parent->AddControl("RichText", &place));
        EXPECT_NE(c, nullptr);
        if (c != nullptr)
            c->SetListener(&m_Events);
        return c;
    }
    // One frame of the control: drawn (so that its links have their rectangles), then its input.
    void Frame(RichTextCtrl* c, int32_t mx, int32_t my, uint32_t events, float dt = 0.016f)
    {
        // The cross-fade advances by this time in the draw that follows, so it has to be set
        // first. The default of 0.016 moves a half-second fade on by about 0.032.
        m_UI->m_fFrameTime = dt;
        DrawOf(c);
        InputInfo in = {mx, my, 0, 0, 0, events};
        c->OnInput(&in, m_UI);
    }
    // The middle of a link's first rectangle.
    static WindowPoint LinkAt(RichTextCtrl* c, int32_t link)
    {
        // Works only after the current page has been drawn once; before that the link has no
        // rectangle and the expectation below reports it.
        const RichText::TextLink& l = c->GetPage()->GetLink(link);
        EXPECT_GT(l.NumRects, 0);
        return {(l.Rects[0].left + l.Rects[0].right) / 2, (l.Rects[0].top + l.Rects[0].bottom) / 2};
    }
    void Click(RichTextCtrl* c, int32_t link)
    {
        // This frame, with the mouse outside the control, gives the current page's links their
        // rectangles. Without it LinkAt would have nothing to aim at on a page that was just
        // loaded.
        Frame(c, 0, 0, 0);
        const WindowPoint p = LinkAt(c, link);
        Frame(c, p.x, p.y, IE_LBUTTONDOWN);
    }
    // Draws until the cross-fade is over.
    void EndFade(RichTextCtrl* c)
    {
        // Five steps of 0.1 s normally suffice. The limit of 100 turns a fade that never ends into
        // a failed expectation later instead of a test that hangs.
        for (int i = 0; i < 100 && c->IsFading(); ++i)
            Frame(c, 0, 0, 0, 0.1f);
    }
    std::string Shown(RichTextCtrl* c) const { return c->GetPage() != nullptr ? c->GetPage()->GetFileName() : ""; }

    Window* m_Parent = nullptr;
    Events m_Events;
};

TEST_F(UIRichTextTest, ThePageSetsTheScrollRange)
{
    RichTextCtrl* c = Add(10, 10, 100, 200);
    ASSERT_TRUE(c->LoadRichText("Help/tall.txt", false));
    // The page is 300 high and the control 200, which leaves 100 to scroll.
    EXPECT_EQ(c->GetMaxScroll(), 100);
    struct Step
    {
        int32_t command, shown;
    };
    // Positions outside 0..100 are held at the nearer end, and the command still counts as
    // handled: 150 shows 100, -5 shows 0.
    for (const Step& s : {Step{150, 100}, Step{-5, 0}, Step{40, 40}})
    {
        EXPECT_TRUE(c->Command(SBE_VERTICAL, s.command, 0));
        EXPECT_EQ(c->GetScrollPos(), s.shown) << s.command;
    }
    RichTextCtrl* s = Add(120, 10, 100, 200);
    ASSERT_TRUE(s->LoadRichText("Help/home.txt", false));
    // A page shorter than its control gets a range of 0, not a negative one.
    EXPECT_EQ(s->GetMaxScroll(), 0);
    // A page that cannot be read changes nothing.
    test::LogLines log;
    // Pushing is asked for here, yet the history stays empty below: a page goes into it only once
    // its successor has been read.
    EXPECT_FALSE(s->LoadRichText("Help/none.txt", true));
    EXPECT_TRUE(log.Contains("WARNING: Failed to parse file Help/none.txt"));
    EXPECT_EQ(Shown(s), "Help/home.txt");
    EXPECT_EQ(s->GetHistorySize(), 0);
}

TEST_F(UIRichTextTest, ALinkedScrollBarGetsTheRangeAndMovesThePage)
{
    const WindowRect place = {112, 10, 124, 210};
    auto* bar = static_cast<ScrollBarCtrl*>(m_Parent->AddControl("ScrollBar", &place));
    ASSERT_NE(bar, nullptr);
    // The control finds its bar through this number, so it must be set before the first frame
    // looks for it.
    bar->m_UniqueID = 77;
    RichTextCtrl* c = Add(10, 10, 100, 200);
    c->m_ScrollID = 77;
    ASSERT_TRUE(c->LoadRichText("Help/tall.txt", false));
    Frame(c, 0, 0, 0);
    // The first frame turned the ID into a pointer; the zero shows that the search is over and
    // will not be repeated.
    EXPECT_EQ(c->m_ScrollID, 0);
    ASSERT_EQ(c->m_ScrollBar, bar);
    EXPECT_EQ(bar->m_pTarget, c);
    EXPECT_EQ(bar->m_ScrollerRange.x, 0);
    // The bar receives the page's scroll range, 0 to 300 - 200 = 100, and a page step as high as
    // the control.
    EXPECT_EQ(bar->m_ScrollerRange.y, 100);
    EXPECT_EQ(bar->m_PageStep, 200);
    EXPECT_EQ(bar->m_LineStep, 4);
    // The control is the bar's target, so the step of 4 comes back to it as a vertical scroll
    // command.
    bar->Command(SBC_LINE_DOWN, 0, 0);
    EXPECT_EQ(c->GetScrollPos(), 4);
    // Scrolled by 4: the first line's glyph is drawn 4 higher.
    c->Command(SBE_VERTICAL, 0, 0);
    // The position was put back to 0 above, so this is the unscrolled height of the first vertex,
    // against which the scrolled one is measured.
    const float top0 = DrawOf(c)[0].y;
    c->Command(SBE_VERTICAL, 4, 0);
    EXPECT_FLOAT_EQ(DrawOf(c)[0].y, top0 - 4.0f);
}

TEST_F(UIRichTextTest, LinksBackAndHomeWalkTheHistory)
{
    RichTextCtrl* c = Add(10, 10, 300, 200);
    ASSERT_TRUE(c->LoadRichText("Help/home.txt", false));
    EXPECT_TRUE(m_Events.codes.empty()); // no page was replaced
    Click(c, 0);
    EXPECT_EQ(Shown(c), "Help/one.txt");
    EXPECT_EQ(m_Events.codes, (std::vector<uint32_t>{RTE_PAGECHANGED}));
    // Loading and going back are refused during a cross-fade, so each step of this walk has to let
    // the fade finish before the next one.
    EndFade(c);
    Click(c, 0);
    EXPECT_EQ(Shown(c), "Help/two.txt");
    // The history runs from the oldest page to the newest and leaves out the page on show: after
    // home, one and two it holds home and one.
    ASSERT_EQ(c->GetHistorySize(), 2);
    EXPECT_STREQ(c->GetHistory(0), "Help/home.txt");
    EXPECT_STREQ(c->GetHistory(1), "Help/one.txt");
    EndFade(c);
    // Back loads the last page, takes it off and pushes nothing.
    EXPECT_TRUE(c->Command(RTC_BACK, 0, 0));
    EXPECT_EQ(Shown(c), "Help/one.txt");
    EXPECT_EQ(c->GetHistorySize(), 1);
    EndFade(c);
    // "$back" acts as back.
    Click(c, 1);
    EXPECT_EQ(Shown(c), "Help/home.txt");
    EXPECT_EQ(c->GetHistorySize(), 0);
    EndFade(c);
    // With no history, back and home do nothing.
    EXPECT_TRUE(c->Command(RTC_BACK, 0, 0));
    EXPECT_TRUE(c->Command(RTC_HOME, 0, 0));
    EXPECT_EQ(Shown(c), "Help/home.txt");
    EXPECT_FALSE(c->IsFading());
    // Home loads the oldest page and empties the history.
    c->Command(RTC_LOAD, reinterpret_cast<intptr_t>("Help/one.txt"), 1);
    EndFade(c);
    c->Command(RTC_LOAD, reinterpret_cast<intptr_t>("Help/two.txt"), 1);
    EndFade(c);
    ASSERT_EQ(c->GetHistorySize(), 2);
    EXPECT_TRUE(c->Command(RTC_HOME, 0, 0));
    EXPECT_EQ(Shown(c), "Help/home.txt");
    EXPECT_EQ(c->GetHistorySize(), 0);
    EndFade(c);
    // Load without pushing, and clearing.
    c->Command(RTC_LOAD, reinterpret_cast<intptr_t>("Help/one.txt"), 0);
    EXPECT_EQ(c->GetHistorySize(), 0);
    EndFade(c);
    c->Command(RTC_LOAD, reinterpret_cast<intptr_t>("Help/two.txt"), 1);
    EXPECT_EQ(c->GetHistorySize(), 1);
    // The load just above has started a new fade, so this also shows that clearing, unlike back
    // and load, is not held off by one.
    c->Command(RTC_CLEARHISTORY, 0, 0);
    EXPECT_EQ(c->GetHistorySize(), 0);
}

TEST_F(UIRichTextTest, TheCrossFadeTakesHalfASecondAndHoldsOffBackAndLoad)
{
    RichTextCtrl* c = Add(10, 10, 300, 200);
    ASSERT_TRUE(c->LoadRichText("Help/home.txt", false));
    Click(c, 0);
    ASSERT_TRUE(c->IsFading());
    // Frame draws before it passes the input on, so the click started the fade after that frame's
    // draw and no time has been counted yet.
    EXPECT_FLOAT_EQ(c->GetFade(), 0.0f);
    // Refused while fading.
    c->Command(RTC_BACK, 0, 0);
    c->Command(RTC_LOAD, reinterpret_cast<intptr_t>("Help/two.txt"), 1);
    EXPECT_EQ(Shown(c), "Help/one.txt");
    // Only the home page pushed by the click is there: the refused back took nothing off and the
    // refused load added nothing.
    EXPECT_EQ(c->GetHistorySize(), 1);
    // Both pages are drawn, the old one fading out: glyphs of "Start one and two" and "two back".
    m_UI->m_fFrameTime = 0.1f;
    const std::vector<UIVertex> v = DrawOf(c);
    // One draw of 0.1 s out of half a second gives 0.2.
    EXPECT_FLOAT_EQ(c->GetFade(), 0.2f);
    // The top byte of a vertex colour is its alpha. The old page is drawn first, so the front
    // vertex is its own; with six vertices to a quad, size - 7 is the end of the last quad but
    // one, which belongs to the new page.
    const uint32_t oldAlpha = v.front().color >> 24, newAlpha = v[v.size() - 7].color >> 24;
    // The old page is weighted with 1 - 0.2, which gives alpha 204, and the new one with 0.2,
    // which gives 51.
    EXPECT_EQ(oldAlpha, uint32_t(255.0f * 0.8f));
    EXPECT_EQ(newAlpha, uint32_t(255.0f * 0.2f));
    // Three more draws bring the fade to 0.4 s, or 0.8, just short of its end.
    for (int i = 0; i < 3; ++i)
        DrawOf(c);
    EXPECT_TRUE(c->IsFading());
    DrawOf(c); // 0.5 s
    EXPECT_FALSE(c->IsFading());
    EXPECT_FLOAT_EQ(c->GetFade(), 1.0f);
    EXPECT_TRUE(c->Command(RTC_BACK, 0, 0));
    EXPECT_EQ(Shown(c), "Help/home.txt");
}

TEST_F(UIRichTextTest, HoverSoundsPlayWhenTheFocusedLinkChanges)
{
    // The first number is played when a link gains the focus, the second when the focus goes to no
    // link, the third on a click. Distinct values let the recorded list tell them apart.
    WindowSounds sounds = {11, 12, 13, {0, 0}, &RecordSound};
    RichTextCtrl* c = Add(10, 10, 300, 200);
    c->m_Sounds = &sounds;
    ASSERT_TRUE(c->LoadRichText("Help/home.txt", false));
    Frame(c, 0, 0, 0);
    const WindowPoint one = LinkAt(c, 0), two = LinkAt(c, 1);
    Frame(c, one.x, one.y, 0);
    EXPECT_EQ(c->m_FocusedLink, 0);
    EXPECT_TRUE(c->GetPage()->GetLink(0).Hovered);
    Frame(c, one.x + 1, one.y, 0); // still on it: nothing
    Frame(c, two.x, two.y, 0);
    EXPECT_EQ(c->m_FocusedLink, 1);
    EXPECT_FALSE(c->GetPage()->GetLink(0).Hovered);
    Frame(c, 5, 5, 0);
    EXPECT_EQ(c->m_FocusedLink, -1);
    // Entering the first link plays 11, staying on it nothing, going straight over to the second
    // only another 11, and leaving for empty space 12. The leave sound is thus not heard between
    // two links.
    EXPECT_EQ(g_Played, (std::vector<uint32_t>{11, 11, 12}));
    // A hovered link is drawn and underlined in the select colour.
    Frame(c, one.x, one.y, 0);
    bool selectColour = false;
    for (const UIVertex& v : DrawOf(c))
        selectColour |= v.color == c->m_LinkSelectColor;
    EXPECT_TRUE(selectColour);
    // A click plays the click sound.
    g_Played.clear();
    // The mouse already rests on this link, so no hover sound mixes in and the click sound stands
    // alone.
    Frame(c, one.x, one.y, IE_LBUTTONDOWN);
    EXPECT_EQ(g_Played, (std::vector<uint32_t>{13}));
}

TEST_F(UIRichTextTest, LinksThatLeaveTheDataFoldersAreNotFollowed)
{
    RichTextCtrl* c = Add(10, 10, 300, 200);
    ASSERT_TRUE(c->LoadRichText("Help/two.txt", false));
    test::LogLines log;
    Click(c, 0);
    // The refused first click left the page in place with no fade running, so the second link can
    // be tried at once.
    Click(c, 1);
    EXPECT_EQ(Shown(c), "Help/two.txt");
    EXPECT_FALSE(c->IsFading());
    EXPECT_EQ(c->GetHistorySize(), 0);
    // One target climbs out with "..", the other is an absolute path; each is named in its own
    // warning.
    EXPECT_TRUE(log.Contains("WARNING: rich text link '../outside.txt' leaves the data folders, not followed"));
    EXPECT_TRUE(log.Contains("WARNING: rich text link '/etc/hostname' leaves the data folders, not followed"));
}

TEST_F(UIRichTextTest, TheRightButtonCountsInsideButNotOnTheBorderRow)
{
    RichTextCtrl* c = Add(10, 10, 100, 50);
    struct Case
    {
        int32_t x, y;
        bool event;
    };
    // The control spans 10..110 by 10..60. The left column and the top row do not count, the right
    // and bottom edges do: (50, 10) is out, (50, 60) is in, (50, 61) is past the end.
    const Case cases[] = {{50, 10, false}, {50, 60, true}, {10, 30, false}, {110, 30, true}, {50, 61, false}};
    for (const Case& k : cases)
    {
        m_Events.codes.clear();
        InputInfo in = {k.x, k.y, 0, 0, 0, IE_RBUTTONDOWN};
        c->OnInput(&in, m_UI);
        // Comparing with a whole list demands exactly one event, so a doubled report would fail as
        // well as a lost one.
        EXPECT_EQ(m_Events.codes == std::vector<uint32_t>{RTE_RBUTTONDOWN}, k.event) << k.x << "," << k.y;
    }
}

TEST_F(UIRichTextTest, TheTextFormatChoosesTheAlignmentAndTheFileTheColours)
{
    EXPECT_EQ(RichTextCtrl::AlignmentOf(0), RTALIGN_LEFT);
    EXPECT_EQ(RichTextCtrl::AlignmentOf(TF_RIGHT), RTALIGN_RIGHT);
    EXPECT_EQ(RichTextCtrl::AlignmentOf(TF_HCENTER), RTALIGN_CENTER);
    // Right and centre together mean justified; the vertical flag has no say in it.
    EXPECT_EQ(RichTextCtrl::AlignmentOf(TF_RIGHT | TF_HCENTER | TF_VCENTER), RTALIGN_JUSTIFY);

    Block root{Block::Root{}};
    Block* b = root.NewBlock("control", "RichText");
    b->NewKey("ScrollID")->AddInt(9);
    b->NewKey("LinkColor")->AddInt(int32_t(0xFF00FF00u));
    b->NewKey("LinkSelectColor")->AddInt(int32_t(0xFFFFFF00u));
    b->NewKey("textFormat")->AddInt(int32_t(TF_RIGHT | TF_HCENTER));
    auto* size = b->NewKey("size");
    size->AddInt(97);
    size->AddInt(40);
    const std::string bytes = uiwriters::VScriptBytes(root);
    RenderTest::WriteFuzzSeed("ui_window", "richtext.veskvs", bytes);
    VScript script;
    // The first four bytes of the file are left out, since Load is given only what follows them.
    ASSERT_NE(script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "richtext"), nullptr);
    ASSERT_TRUE(m_Parent->Load(script.GetRootBlock()));
    auto* c = dynamic_cast<RichTextCtrl*>(m_Parent->GetFirstChild());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_ScrollID, 9);
    EXPECT_EQ(c->m_LinkColor, 0xFF00FF00u);
    EXPECT_EQ(c->m_LinkSelectColor, 0xFFFFFF00u);
    Write("Help/j.txt", "aa bb cc dd eeeeeeeee");
    ASSERT_TRUE(c->LoadRichText("Help/j.txt", false));
    EXPECT_EQ(c->GetPage()->GetLinkColor(), 0xFF00FF00u);
    // Justified: the first line's three gaps share 10 pixels.
    int32_t width = 0;
    // Four words of two characters at 9 and three spaces of 5 make 87; the nine-letter word no
    // longer fits and wraps. The control is 97 wide, so 10 pixels are spread over the gaps and the
    // widths add up to exactly 97.
    for (const RichText::TextCommand* n = RichText::Next(c->GetPage()->GetLine(0)); n != nullptr;
         n = RichText::Next(n))
        width += n->Width;
    EXPECT_EQ(width, 97);

    // Font scaling: the scales from the font's line height over the screen, handed to the pages.
    c->SetFontScale(true, 320.0f, 240.0f);
    EXPECT_NE(c->m_dwFlags & W_FONTSCALE, 0u);
    ASSERT_TRUE(c->LoadRichText("Help/j.txt", false));
    EXPECT_EQ(c->GetPage()->GetLineHeight(), 10); // 10 / 240 of the screen's 240
    // Scaling is switched off before the refused call below, so that the flag found clear
    // afterwards proves that the call did not set it.
    c->SetFontScale(false, 0.0f, 0.0f);
    EXPECT_EQ(c->m_dwFlags & W_FONTSCALE, 0u);
    {
        test::LogLines log; // a screen without width is reported and changes nothing
        c->SetFontScale(true, 0.0f, 240.0f);
        EXPECT_TRUE(log.Contains("screenWidth>0.0f"));
        EXPECT_EQ(c->m_dwFlags & W_FONTSCALE, 0u);
    }
    c->SetFont(3); // no such font: nothing changes, and pages lay out to nothing
    // The scale comes from the font's line height, so without a font even a valid screen size does
    // not switch scaling on.
    c->SetFontScale(true, 320.0f, 240.0f);
    EXPECT_EQ(c->m_dwFlags & W_FONTSCALE, 0u);
    ASSERT_TRUE(c->LoadRichText("Help/j.txt", false));
    EXPECT_EQ(c->GetPage()->GetNumLines(), 0);
    // A second is longer than the whole fade, so a single draw finishes it and the next one shows
    // the empty page alone.
    m_UI->m_fFrameTime = 1.0f;
    DrawOf(c); // the cross-fade from the page before ends
    EXPECT_TRUE(DrawOf(c).empty());

    // The reference takes over the settings but not the page. It was never added to a parent, so
    // the test deletes it itself.
    auto* ref = static_cast<RichTextCtrl*>(c->CreateReference());
    EXPECT_EQ(ref->m_ScrollID, 9);
    EXPECT_EQ(ref->m_LinkSelectColor, 0xFFFFFF00u);
    EXPECT_EQ(ref->GetPage(), nullptr);
    delete ref;
}

} // namespace

// The image test lives with the control: a page with images, colours, links (one hovered), a
// tab, a break and each alignment, against a checked-in picture (looked at once when made).
#include "Platform/gpu/tests/ReferenceImage.h"
#include "RenderSystem/RenderTarget.h"
#include "ui/UIDemo.h"

namespace
{

TEST_F(UIRichTextTest, APageWithImagesColoursAndLinks)
{
    constexpr uint32_t kW = 320, kH = 240;
    // The demo's font as font 1, so that the words can be read.
    std::string font, texture;
    ASSERT_TRUE(uiwriters::DemoFont(font, texture));
    Write("demo.vfnt", font);
    Write("Textures/demo_font.tga", texture);
    ASSERT_TRUE(m_UI->LoadFont("demo.vfnt", "textures:demo_font.tga"));
    SpriteContainer* sprites = new SpriteContainer();
    sprites->m_Sprites = new Sprite[2];
    sprites->m_NumSprites = 2;
    sprites->m_Sprites[0].BeginSprite("textures:checker.tga", 24, 24, 1);
    // Two null rectangles stretch the whole texture over the full size of the sprite.
    sprites->m_Sprites[0].SetSubSprite(0, nullptr, nullptr);
    std::strcpy(sprites->m_Sprites[0].m_Name, "box");
    sprites->m_Sprites[1].BeginSprite("textures:checker.tga", 40, 40, 1);
    sprites->m_Sprites[1].SetSubSprite(0, nullptr, nullptr);
    std::strcpy(sprites->m_Sprites[1].m_Name, "big");
    // The page's image tags name their sprites "big" and "box", so the container must be in the
    // server's list before the page is loaded.
    m_UI->m_SpriteContainers.AddTail(sprites);
    const std::string page = "<img=big,JST,0,0,4,0>Text flows beside the big picture until it has gone by, "
                             "<col=ff4040>red words</col>, <col=40ff40>green</col> and a "
                             "<l=Help/one.txt>link over the end of a line</l> with <l=Help/two.txt>another</l>."
                             "<br><tab>Tabbed <img=box,MID,2,0,2,0> middle <img=box,BOT> bottom<br>";
    Write("Help/image.txt", page);
    RichTextCtrl* c = Add(10, 10, 220, 150);
    // Font, colours and alignment are set before the load, because the page is laid out and
    // coloured with them at that point.
    c->SetFont(1);
    c->m_dwTextColor = 0xFFE0E0E0u;
    c->m_LinkColor = 0xFF80C0FFu;
    c->m_LinkSelectColor = 0xFFFFFF40u;
    ASSERT_TRUE(c->LoadRichText("Help/image.txt", false));
    RichTextCtrl* right = Add(240, 10, 75, 70);
    right->m_dwTextFormat = TF_RIGHT;
    right->SetFont(1);
    Write("Help/right.txt", "Right aligned text<br>ends here");
    ASSERT_TRUE(right->LoadRichText("Help/right.txt", false));
    RichTextCtrl* centre = Add(240, 90, 75, 70);
    centre->m_dwTextFormat = TF_HCENTER;
    centre->SetFont(1);
    Write("Help/centre.txt", "Centred lines of text");
    ASSERT_TRUE(centre->LoadRichText("Help/centre.txt", false));
    RichTextCtrl* just = Add(10, 170, 300, 60);
    just->m_dwTextFormat = TF_RIGHT | TF_HCENTER;
    just->SetFont(1);
    Write("Help/just.txt", "Justified text fills the whole width of every line but the last one of the page, "
                           "which is stretched too.");
    ASSERT_TRUE(just->LoadRichText("Help/just.txt", false));
    Frame(c, 0, 0, 0);
    // The frame before gave the links their rectangles; the frame after puts the mouse on the
    // second link, which stays hovered for the picture.
    const WindowPoint hover = LinkAt(c, 1);
    Frame(c, hover.x, hover.y, 0);

    RenderTarget target;
    ASSERT_TRUE(target.Create(kW, kH, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, 0, 0));
    m_Server->BeginFrame();
    m_Server->SetRenderTarget(&target, true);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF182030u, 1.0f, 0);
    m_UI->BeginScene();
    m_UI->DrawWindows(0.016f);
    m_UI->EndScene(false);
    m_Server->SetRenderTarget(nullptr, false);
    m_Server->EndFrame();
    IDirect3DSurface9* result = target.GetRenderSurface();
    std::vector<uint32_t> pixels(kW * kH);
    // The rows are copied one by one because the surface's pitch, in bytes, may be larger than the
    // 320 * 4 that a row of pixels takes up.
    for (uint32_t y = 0; y < kH; ++y)
        std::memcpy(&pixels[y * kW], result->Bits() + size_t(y) * uint32_t(result->Pitch()), kW * 4);
    GpuTest::ExpectFrameMatchesReferenceIn("src/UI/tests/data", "ui_richtext", pixels, kW, kH);
    m_UI->CloseAllWindows(); // the pages give back their sprites before the container goes
}

} // namespace
