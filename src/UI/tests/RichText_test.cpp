// Rich text: the markup parser, layout (wrapping, tabs, alignments, images, flow-around,
// justification) and drawing with link rectangles.
#include "UITestSupport.h"

#include "UI/RichText.h"
#include "support/LogLines.h"

#include <cstring>
#include <string>
#include <vector>

using namespace UITest;

namespace
{

// Font: printable characters advance 9, the space 5; lines are 16 high.
constexpr int32_t kChar = 9;
constexpr int32_t kSpace = 5;
constexpr int32_t kLh = 16;

struct Node
{
    int32_t cmd;
    int32_t arg;
    int32_t width;
    std::string text;
    bool operator==(const Node&) const = default;
};

class RichTextTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start(320, 240));
        ASSERT_TRUE(LoadGridFont(kLh, kSpace));
        // Sprites found by name through the server: knife 32 x 16, pic 20 x 40, wide 50 x 64.
        m_Sprites = new SpriteContainer();
        m_Sprites->m_Sprites = new Sprite[3];
        m_Sprites->m_NumSprites = 3;
        const struct
        {
            const char* name;
            int32_t w, h;
        } kSprites[] = {{"knife", 32, 16}, {"pic", 20, 40}, {"wide", 50, 64}};
        for (int32_t i = 0; i < 3; ++i)
        {
            Sprite& s = m_Sprites->m_Sprites[i];
            s.BeginSprite("textures:checker.tga", kSprites[i].w, kSprites[i].h, 1);
            s.SetSubSprite(0, nullptr, nullptr);
            std::strcpy(s.m_Name, kSprites[i].name);
        }
        m_UI->m_SpriteContainers.AddTail(m_Sprites);
    }
    void TearDown() override
    {
        for (RichText* p : m_Pages)
            p->Release();
        m_Pages.clear();
        UIFixture::TearDown();
    }
    RichText* Parse(std::vector<const char*> lines)
    {
        auto* p = new RichText();
        m_Pages.push_back(p);
        EXPECT_TRUE(p->CreateText(lines.data(), int32_t(lines.size())));
        // Every page of the tests seeds the page fuzz target.
        std::string file;
        for (const char* l : lines)
            file += std::string(l) + "\r\n";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RenderTest::WriteFuzzSeed("ui_richtext", name + std::to_string(m_Seeds++) + ".txt", file);
        return p;
    }
    RichText* Layout(std::vector<const char*> lines, uint32_t width, int32_t align = RTALIGN_LEFT)
    {
        RichText* p = Parse(std::move(lines));
        EXPECT_TRUE(p->Format(width, align, 0));
        return p;
    }
    static std::vector<Node> Commands(const RichText* p)
    {
        std::vector<Node> out;
        for (int32_t i = 0; i < p->GetNumCommands(); ++i)
        {
            const RichText::TextCommand& c = p->GetCommand(i);
            out.push_back({c.Command, c.Arg, 0, c.Text != nullptr ? c.Text : ""});
        }
        return out;
    }
    // The nodes of a line after its line information.
    static std::vector<Node> Nodes(const RichText* p, int32_t line)
    {
        std::vector<Node> out;
        const RichText::TextCommand* info = p->GetLine(line);
        for (const RichText::TextCommand* n = info != nullptr ? RichText::Next(info) : nullptr; n != nullptr;
             n = RichText::Next(n))
            out.push_back({n->Command, n->Arg, n->Width, n->Text != nullptr ? n->Text : ""});
        return out;
    }
    // The text of each line.
    static std::vector<std::string> Texts(const RichText* p)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < p->GetNumLines(); ++i)
        {
            std::string s;
            for (const Node& n : Nodes(p, i))
                s += n.text;
            out.push_back(s);
        }
        return out;
    }
    // What drawing the page writes into the batch.
    std::vector<UIVertex> DrawPage(RichText* p, int32_t x, int32_t y, int32_t scroll, int32_t height)
    {
        m_Server->BeginFrame();
        m_UI->BeginScene();
        m_UI->DrawRect(0, 0, 1, 1, 0);
        const UIVertex* at = m_UI->m_pLocked;
        p->Draw(m_UI, x, y, scroll, height, 255);
        std::vector<UIVertex> v = Written(at);
        m_UI->EndScene(false);
        m_Server->EndFrame();
        return v;
    }

    // The top-left corner of quad q (the batch places quads half a pixel up and left).
    static UIVertex Corner(const std::vector<UIVertex>& v, size_t q)
    {
        UIVertex c = v[q * 6];
        for (size_t i = q * 6; i < q * 6 + 6; ++i)
            c.x = std::min(c.x, v[i].x), c.y = std::min(c.y, v[i].y);
        c.x += 0.5f;
        c.y += 0.5f;
        return c;
    }

    SpriteContainer* m_Sprites = nullptr;
    std::vector<RichText*> m_Pages;
    int32_t m_Seeds = 0;
};

TEST_F(RichTextTest, TheMarkupBecomesCommandsOverOneText)
{
    // Colour runs; each line's leading spaces go and lines are joined by one space.
    EXPECT_EQ(Commands(Parse({"Hello <col=ff0000>red</col> world"})),
              (std::vector<Node>{{RTCMD_TEXT, 0, 0, "Hello "},
                                 {RTCMD_COL, int32_t(0xFFFF0000u), 0, "red"},
                                 {RTCMD_ENDCOL, 0, 0, " world "}}));
    EXPECT_EQ(Commands(Parse({"   one", "  two"})), (std::vector<Node>{{RTCMD_TEXT, 0, 0, "one two "}}));

    struct Case
    {
        const char* line;
        std::vector<Node> commands;
    };
    const Case cases[] = {
        // A '<' without '>' on its line, and a name outside the table, stay as text.
        {"a < b", {{RTCMD_TEXT, 0, 0, "a < b "}}},
        {"x<bold>y", {{RTCMD_TEXT, 0, 0, "x<bold>y "}}},
        // Names without regard to case; closing forms with either slash.
        {"a<BR>b<Tab>c<\\t>", {{RTCMD_TEXT, 0, 0, "a"}, {RTCMD_BR, 0, 0, "b"}, {RTCMD_TAB, 0, 0, "c"},
                               {RTCMD_ENDT, 0, 0, " "}}},
        // Alpha is always 0xFF, also from eight digits.
        {"<col=00ff00>g<col=12345678>h", {{RTCMD_TEXT, 0, 0, ""}, {RTCMD_COL, int32_t(0xFF00FF00u), 0, "g"},
                                          {RTCMD_COL, int32_t(0xFF345678u), 0, "h "}}},
        {"<sp>  x<t>y</t>", {{RTCMD_TEXT, 0, 0, ""}, {RTCMD_SP, 0, 0, "  x"}, {RTCMD_T, 0, 0, "y"},
                             {RTCMD_ENDT, 0, 0, " "}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Commands(Parse({c.line})), c.commands) << c.line;
    // A document is parsed once: a second text is refused until it is cleared.
    RichText* once = Parse({"first"});
    const char* second[] = {"second"};
    RenderTest::LogLines log;
    EXPECT_FALSE(once->CreateText(second, 1));
    EXPECT_TRUE(log.Has("m_Text == NULL"));
    EXPECT_EQ(Commands(once), (std::vector<Node>{{RTCMD_TEXT, 0, 0, "first "}}));
}

TEST_F(RichTextTest, LinkTargetsKeepQuotedSpacesAndEndAtABlankOtherwise)
{
    RichText* p = Parse({"<l=\"Help/two words.txt\">a</l> <L = next.txt rest>b<\\l>"});
    ASSERT_EQ(p->GetNumLinks(), 2);
    EXPECT_STREQ(p->GetLink(0).Target, "Help/two words.txt");
    EXPECT_STREQ(p->GetLink(1).Target, "next.txt");
    EXPECT_EQ(Commands(p)[1], (Node{RTCMD_LINK, 0, 0, "a"}));
    EXPECT_EQ(Commands(p)[3], (Node{RTCMD_LINK, 1, 0, "b"}));
    EXPECT_EQ(Commands(p)[4].cmd, RTCMD_ENDLINK);
    EXPECT_EQ(p->GetLink(0).NumRects, 0);

    // A missing closing quote is reported; the argument runs to the end of the tag.
    test::LogLines log;
    RichText* q = Parse({"<l=\"open end>x</l>"});
    EXPECT_TRUE(log.Contains("WARNING: Invalid richtext command argument '>x</l>'"));
    ASSERT_EQ(q->GetNumLinks(), 1);
    EXPECT_STREQ(q->GetLink(0).Target, "open end");
}

TEST_F(RichTextTest, ImagesReserveTheirSpritesSizeWithMarginsInPairs)
{
    struct Case
    {
        const char* tag;
        bool sprite;
        int32_t align;
        uint32_t size, offset;
    };
    const Case cases[] = {
        {"<img=knife>", true, RTIMG_TOP, 32u | (16u << 16), 0},
        {"<img=knife,BOT,1,2,3,4>", true, RTIMG_BOT, 36u | (22u << 16), 1u | (2u << 16)},
        {"<img=knife,MID,5>", true, RTIMG_MID, 32u | (16u << 16), 0},
        {"<img=knife,JST,5,6>", true, RTIMG_JST, 37u | (22u << 16), 5u | (6u << 16)},
        {"<img=knife,MID,5,6,7>", true, RTIMG_MID, 37u | (22u << 16), 5u | (6u << 16)},
        {"<img=knife,other,5,6,7,8>", true, RTIMG_TOP, 44u | (30u << 16), 5u | (6u << 16)},
        // Margins keep their low 8 bits.
        {"<img=knife,BOT,257,0>", true, RTIMG_BOT, 33u | (16u << 16), 1u},
        {"<img=nothing,BOT>", false, RTIMG_BOT, 0, 0},
    };
    for (const Case& c : cases)
    {
        RichText* p = Parse({c.tag});
        ASSERT_EQ(p->GetNumCommands(), 2) << c.tag;
        const RichText::TextCommand& img = p->GetCommand(1);
        EXPECT_EQ(img.Command, RTCMD_IMG) << c.tag;
        EXPECT_EQ(img.m_Sprite != nullptr, c.sprite) << c.tag;
        EXPECT_EQ(img.Arg, c.align) << c.tag;
        EXPECT_EQ(img.Size, c.size) << c.tag;
        EXPECT_EQ(img.UnscaledSize, c.size) << c.tag;
        EXPECT_EQ(img.Offset, c.offset) << c.tag;
    }
    // Each image found holds a reference to its sprite until the page goes.
    EXPECT_EQ(m_Sprites->m_Sprites[0].GetRefCount(), 7);
    for (RichText* p : m_Pages)
        p->Release();
    m_Pages.clear();
    EXPECT_EQ(m_Sprites->m_Sprites[0].GetRefCount(), 0);
}

TEST_F(RichTextTest, OverlongTagsAndArgumentsAreCutWithAWarning)
{
    test::LogLines log;
    // A tag of 300 characters: reported, read from its first 254, and the text goes on after it.
    const std::string longTag = "<l=" + std::string(297, 'a') + ">after";
    RichText* p = Parse({longTag.c_str()});
    EXPECT_TRUE(log.Contains("WARNING: Invalid richtext command 'l=aaa"));
    ASSERT_EQ(p->GetNumLinks(), 1);
    EXPECT_EQ(std::strlen(p->GetLink(0).Target), 127u);
    EXPECT_TRUE(log.Contains("WARNING: richtext l argument of 252 characters cut to 127"));
    EXPECT_EQ(Commands(p).back().text, "after ");
    // 254 characters between the brackets are a tag; 255 are reported.
    for (size_t n : {254u, 255u})
    {
        test::LogLines edge;
        const std::string tag = "<t" + std::string(n - 1, ' ') + ">x";
        EXPECT_EQ(Commands(Parse({tag.c_str()})).back().text, "x ") << n;
        EXPECT_EQ(edge.Contains("Invalid richtext command"), n == 255u) << n;
    }

    // The target buffer's limit: 127 characters stay, 128 are cut to 127.
    for (size_t n : {127u, 128u})
    {
        const std::string tag = "<l=" + std::string(n, 'b') + ">x</l>";
        RichText* edge = Parse({tag.c_str()});
        EXPECT_EQ(std::strlen(edge->GetLink(0).Target), 127u) << n;
    }
    EXPECT_FALSE(log.Contains("argument of 127 characters"));
    EXPECT_TRUE(log.Contains("WARNING: richtext l argument of 128 characters cut to 127"));

    const std::string longImage = "<img=knife" + std::string(150, ',') + ">";
    Parse({longImage.c_str()});
    EXPECT_TRUE(log.Contains("WARNING: richtext img argument of 155 characters cut to 127"));

    RichText* empty = Parse({"<img=,BOT>x"});
    EXPECT_TRUE(log.Contains("WARNING: richtext img without a sprite name, skipped"));
    EXPECT_EQ(empty->GetCommand(1).m_Sprite, nullptr);
    ASSERT_TRUE(empty->Format(200, RTALIGN_LEFT, 0));
    EXPECT_EQ(Texts(empty), (std::vector<std::string>{"x"}));
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("Assertion"), std::string::npos) << line;
}

TEST_F(RichTextTest, FilesLoadThroughTheLineReader)
{
    Write("Help/page.txt", "first <br>\r\n  second\r\n");
    Write("Help/empty.txt", "");
    RichText* p = new RichText();
    m_Pages.push_back(p);
    ASSERT_TRUE(p->LoadFile("Help/page.txt"));
    EXPECT_STREQ(p->GetFileName(), "Help/page.txt");
    // The lines as read (the last one empty) each end with a space.
    EXPECT_EQ(Commands(p), (std::vector<Node>{{RTCMD_TEXT, 0, 0, "first "}, {RTCMD_BR, 0, 0, " second  "}}));

    test::LogLines log;
    EXPECT_FALSE(p->LoadFile("Help/empty.txt"));
    EXPECT_FALSE(p->LoadFile("Help/missing.txt"));
    EXPECT_TRUE(log.Contains("WARNING: Failed to parse file Help/empty.txt"));
    EXPECT_TRUE(log.Contains("WARNING: Failed to parse file Help/missing.txt"));
    EXPECT_STREQ(p->GetFileName(), "Help/page.txt"); // unchanged
    EXPECT_EQ(p->GetNumCommands(), 2);
    // A second load clears the first.
    Write("Help/other.txt", "<l=a>x</l>");
    ASSERT_TRUE(p->LoadFile("Help/other.txt"));
    EXPECT_EQ(p->GetNumLinks(), 1);
    EXPECT_EQ(p->GetNumCommands(), 3);
}

TEST_F(RichTextTest, WordsWrapAndAWordWiderThanTheLineSitsAlone)
{
    // "aaaa bb" is 36 + 5 + 18 = 59 wide.
    EXPECT_EQ(Texts(Layout({"aaaa bb cc dd"}, 60)), (std::vector<std::string>{"aaaa bb", "cc dd"}));
    EXPECT_EQ(Texts(Layout({"aaaa bb cc dd"}, 58)), (std::vector<std::string>{"aaaa", "bb cc", "dd"}));
    EXPECT_EQ(Texts(Layout({"x abcdefghij y"}, 50)), (std::vector<std::string>{"x", "abcdefghij", "y"}));
    // Breaks: explicit lines, also one after another.
    RichText* br = Layout({"one<br>two<br><br>three"}, 200);
    EXPECT_EQ(Texts(br), (std::vector<std::string>{"one", "two", "", "three"}));
    EXPECT_EQ(br->GetTextHeight(), 4 * kLh);
    EXPECT_EQ(br->GetLine(0)->Flags & RTLINE_BR, RTLINE_BR);
    EXPECT_EQ(br->GetLine(3)->Flags & RTLINE_BR, 0u);
    // A colour run continues on the next line as plain text.
    RichText* col = Layout({"aa <col=ff0000>bb cc dd</col>"}, 50);
    EXPECT_EQ(Texts(col), (std::vector<std::string>{"aa bb", "cc dd"}));
    EXPECT_EQ(Nodes(col, 1)[0].cmd, RTCMD_TEXT);
    EXPECT_EQ(uint32_t(col->GetLine(1)->Arg), 0xFFFF0000u); // the colour at the line's start

    // A word of 700 characters (with 600 spaces before it) is laid out like any other.
    const std::string huge = "a" + std::string(600, ' ') + std::string(700, 'w') + " b";
    RichText* big = Layout({huge.c_str()}, 100);
    ASSERT_EQ(big->GetNumLines(), 3);
    EXPECT_EQ(Nodes(big, 1)[0].width, 700 * kChar);
    EXPECT_EQ(Texts(big)[2], "b");
}

TEST_F(RichTextTest, TabsAreFourSpacesAndSpKeepsLeadingSpaces)
{
    RichText* p = Layout({"a<tab>b"}, 200);
    const std::vector<Node> n = Nodes(p, 0);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[1], (Node{RTCMD_TAB, 4 * kSpace, kChar, "b"}));
    EXPECT_EQ(p->GetLine(0)->Width, 2 * kChar + 4 * kSpace);

    EXPECT_EQ(Texts(Layout({"<br>   kept"}, 200)), (std::vector<std::string>{"", "kept"}));
    EXPECT_EQ(Texts(Layout({"<br><sp>   kept"}, 200)), (std::vector<std::string>{"", "   kept"}));
}

TEST_F(RichTextTest, RightAndCentredLinesStartWithTheirSpace)
{
    // "ab cd" is 41 wide.
    struct Case
    {
        int32_t align;
        uint32_t width;
        int32_t space; // -1: no space node
    };
    const Case cases[] = {
        {RTALIGN_RIGHT, 100, 59}, {RTALIGN_CENTER, 100, 29}, {RTALIGN_LEFT, 100, -1},
        {RTALIGN_RIGHT, 41, -1},
    };
    for (const Case& c : cases)
    {
        RichText* p = Layout({"ab cd"}, c.width, c.align);
        const std::vector<Node> n = Nodes(p, 0);
        if (c.space < 0)
            EXPECT_NE(n[0].cmd, RTCMD_SPACE) << c.align;
        else
            EXPECT_EQ(n[0], (Node{RTCMD_SPACE, c.space, 0, ""})) << c.align;
    }
    // A centred word wider than the line starts half its overflow to the left (63 in 52).
    EXPECT_EQ(Nodes(Layout({"abcdefg"}, 52, RTALIGN_CENTER), 0)[0], (Node{RTCMD_SPACE, -5, 0, ""}));
}

TEST_F(RichTextTest, JustificationSharesTheSpareWidthOverTheGaps)
{
    // "aa bb cc dd" is 87 wide: 10 to spare over three gaps gives 3, 3 and 4.
    RichText* p = Layout({"aa bb cc dd"}, 97, RTALIGN_JUSTIFY);
    std::vector<int32_t> widths;
    for (const Node& n : Nodes(p, 0))
        widths.push_back(n.width);
    EXPECT_EQ(widths, (std::vector<int32_t>{18 + 5 + 3, 18 + 5 + 3, 18 + 5 + 4, 18}));
    EXPECT_EQ(Texts(p), (std::vector<std::string>{"aabbccdd"}));

    // Gaps across runs: a run ending in spaces counts; a run's leading spaces do not.
    RichText* runs = Layout({"aa <col=ff0000>bb</col> cc"}, 80, RTALIGN_JUSTIFY);
    widths.clear();
    for (const Node& n : Nodes(runs, 0))
        widths.push_back(n.width);
    // 64 wide, 16 to spare over one gap ("aa ").
    EXPECT_EQ(widths, (std::vector<int32_t>{18 + 5 + 16, 18, kSpace + 18}));

    // A line ended by a break keeps its width; so does a wrapped line's last line when it breaks.
    RichText* br = Layout({"aa bb<br>cc dd ee ff"}, 65, RTALIGN_JUSTIFY);
    EXPECT_EQ(Nodes(br, 0).size(), 1u);
    EXPECT_EQ(Nodes(br, 0)[0].width, 41);
    // "cc dd ee" (64 wide) stretched by 1 over two gaps: 0 and 1.
    widths.clear();
    for (const Node& n : Nodes(br, 1))
        widths.push_back(n.width);
    EXPECT_EQ(widths, (std::vector<int32_t>{23, 24, 18}));
}

TEST_F(RichTextTest, AWordHoldingALineFeedIsMeasuredAsTheServerMeasuresIt)
{
    // The server measures "aa\nbbb" as its wider line: 27, not the five letters' 45.
    int32_t w = 0, h = 0;
    m_UI->GetTextExtentPixels(0, "aa\nbbb", w, h);
    ASSERT_EQ(w, 3 * kChar);
    for (int32_t align : {RTALIGN_LEFT, RTALIGN_JUSTIFY})
    {
        RichText* p = Layout({"aa\nbbb cc"}, 300, align);
        ASSERT_EQ(p->GetNumLines(), 1);
        EXPECT_EQ(p->GetLine(0)->Width, w + kSpace + 2 * kChar) << align;
    }
    // At 50 the line is full; one pixel less and "cc" goes to the next line.
    EXPECT_EQ(Layout({"aa\nbbb cc"}, 50)->GetNumLines(), 1);
    EXPECT_EQ(Layout({"aa\nbbb cc"}, 49)->GetNumLines(), 2);
}

TEST_F(RichTextTest, ImagesSetTheLineHeightAndTheTextOffset)
{
    struct Case
    {
        const char* page;
        uint32_t offset, height;
    };
    const Case cases[] = {
        {"<img=pic,BOT>word", 24, 40},
        {"<img=pic,MID>word", 12, 40},
        {"<img=pic>word", 0, 40},
        {"<img=nothing,BOT>word", 0, uint32_t(kLh)},
    };
    for (const Case& c : cases)
    {
        RichText* p = Layout({c.page}, 200);
        const RichText::TextCommand* info = p->GetLine(0);
        EXPECT_EQ(info->Size, c.offset) << c.page;
        EXPECT_EQ(info->Offset, c.height) << c.page;
        EXPECT_EQ(info->Flags & RTLINE_IMAGE, RTLINE_IMAGE) << c.page;
    }
    // The image takes its width before the text.
    RichText* p = Layout({"<img=pic,BOT,2,3,3,0>word"}, 200);
    EXPECT_EQ(p->GetLine(0)->Width, 25 + 4 * kChar);
    const std::vector<UIVertex> v = DrawPage(p, 10, 20, 0, 100);
    ASSERT_EQ(v.size(), 6u * 5u);
    // The sprite at its left and top margins, the text after the image's whole width, 27 down.
    EXPECT_FLOAT_EQ(Corner(v, 0).x, 12.0f);
    EXPECT_FLOAT_EQ(Corner(v, 0).y, 23.0f);
    EXPECT_FLOAT_EQ(Corner(v, 1).x, 10.0f + 25.0f + 1.0f);
    // The glyph sits as far below the line's top as below a plain line's, 27 lower.
    RichText* plain = Layout({"word"}, 200);
    EXPECT_FLOAT_EQ(Corner(v, 1).y - Corner(DrawPage(plain, 10, 20, 0, 100), 0).y, 27.0f);
}

TEST_F(RichTextTest, JstImagesIndentTheLinesBesideThem)
{
    // wide is 50 x 64: the next two lines are indented and break at 150.
    RichText* p = Layout({"<img=wide,JST>aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa"}, 200);
    ASSERT_GE(p->GetNumLines(), 4);
    EXPECT_EQ(p->GetLine(0)->Offset, uint32_t(kLh)); // a flow-around image leaves the line height
    EXPECT_NE(Nodes(p, 0)[0].cmd, RTCMD_SPACE);
    for (int32_t line : {1, 2})
    {
        const std::vector<Node> n = Nodes(p, line);
        EXPECT_EQ(n[0], (Node{RTCMD_SPACE, 50, 0, ""})) << line;
        EXPECT_LE(p->GetLine(line)->Width, 200) << line;
        EXPECT_EQ(p->GetLine(line)->Width, 50 + 3 * 36 + 2 * kSpace) << line; // three words fit in 150
    }
    EXPECT_NE(Nodes(p, 3)[0].cmd, RTCMD_SPACE);
    EXPECT_EQ(p->GetLine(3)->Width, 5 * 36 + 4 * kSpace); // five words fill 200
    // A narrower picture after the first flow has ended indents by its own width: the first
    // flow ends with 16 (one line) left, which holds no indentation.
    RichText* again = Layout({"<img=wide,JST>aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa"
                              "<br><img=pic,JST>aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa"},
                             200);
    int32_t picLine = -1;
    for (int32_t line = 1; line < again->GetNumLines() && picLine < 0; ++line)
        for (const Node& n : Nodes(again, line))
            if (n.cmd == RTCMD_IMG)
                picLine = line;
    ASSERT_GT(picLine, 0);
    ASSERT_LT(picLine + 1, again->GetNumLines());
    EXPECT_NE(Nodes(again, picLine)[0].cmd, RTCMD_SPACE);
    EXPECT_EQ(Nodes(again, picLine + 1)[0], (Node{RTCMD_SPACE, 20, 0, ""}));
    EXPECT_EQ(again->GetLine(picLine + 1)->Width, 20 + 4 * 36 + 3 * kSpace); // four words fit in 180
    // Right-aligned beside the picture: the text still ends at the right edge.
    RichText* right = Layout({"<img=wide,JST>aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa aaaa"}, 200, RTALIGN_RIGHT);
    const int32_t text = right->GetLine(1)->Width - 50;
    EXPECT_EQ(Nodes(right, 1)[0], (Node{RTCMD_SPACE, 200 - text, 0, ""}));
}

TEST_F(RichTextTest, LinksRecordOneRectanglePerLine)
{
    // "aa " then the link "bb cc dd" over two lines of 50.
    RichText* p = Layout({"aa <l=next.txt>bb cc dd</l> ee"}, 50);
    ASSERT_EQ(Texts(p), (std::vector<std::string>{"aa bb", "cc dd", "ee"}));
    DrawPage(p, 10, 20, 0, 100);
    const RichText::TextLink& l = p->GetLink(0);
    EXPECT_TRUE(l.Visible);
    ASSERT_EQ(l.NumRects, 2);
    EXPECT_EQ((std::vector<int32_t>{l.Rects[0].left, l.Rects[0].top, l.Rects[0].right, l.Rects[0].bottom}),
              (std::vector<int32_t>{10 + 23, 20, 10 + 41, 20 + kLh}));
    EXPECT_EQ((std::vector<int32_t>{l.Rects[1].left, l.Rects[1].top, l.Rects[1].right, l.Rects[1].bottom}),
              (std::vector<int32_t>{10, 20 + kLh, 10 + 41, 20 + 2 * kLh}));

    // Scrolled so that the link's first line lies above: nothing is recorded.
    RichText* q = Layout({"aa <l=next.txt>bb cc dd</l> ee"}, 50);
    DrawPage(q, 10, 20, -kLh - 1, 100);
    EXPECT_EQ(q->GetLink(0).NumRects, 0);
    EXPECT_FALSE(q->GetLink(0).Visible);

    // Beside a bottom-placed picture the link's text is 24 lower, and so is its rectangle, which
    // ends with the text at the line's bottom; the next line's part starts at that line's text.
    RichText* img = Layout({"<img=pic,BOT><l=a>link over</l>"}, 80);
    ASSERT_EQ(Texts(img), (std::vector<std::string>{"link", "over"}));
    DrawPage(img, 0, 20, 0, 100);
    const RichText::TextLink& li = img->GetLink(0);
    ASSERT_EQ(li.NumRects, 2);
    EXPECT_EQ((std::vector<int32_t>{li.Rects[0].top, li.Rects[0].bottom}), (std::vector<int32_t>{44, 60}));
    EXPECT_EQ((std::vector<int32_t>{li.Rects[1].left, li.Rects[1].top, li.Rects[1].bottom}),
              (std::vector<int32_t>{0, 60, 60 + kLh}));

    // A link over many lines keeps ten rectangles.
    std::string many = "<l=a>";
    for (int i = 0; i < 14; ++i)
        many += "wwww ";
    many += "</l>";
    RichText* m = Layout({many.c_str()}, 40);
    ASSERT_EQ(m->GetNumLines(), 14);
    DrawPage(m, 0, 0, 0, 1000);
    EXPECT_EQ(m->GetLink(0).NumRects, RichText::kMaxLinkRects);
}

TEST_F(RichTextTest, DrawingSkipsLinesAboveAndStopsBelow)
{
    RichText* p = Layout({"a<br>b<br>c<br>d<br>e"}, 100);
    // One glyph per line; scrolled 20 up, 20 pixels high: lines b and c (the one crossing the
    // bottom edge) are drawn.
    EXPECT_EQ(DrawPage(p, 0, 50, -20, 20).size(), 2u * 6u);
    // A line above the area whose flow-around image reaches down still draws the image.
    RichText* img = Layout({"<img=wide,JST>x<br>y"}, 100);
    const std::vector<UIVertex> v = DrawPage(img, 0, 50, -20, 100);
    ASSERT_EQ(v.size(), 2u * 6u); // the sprite and "y", not "x"
    EXPECT_FLOAT_EQ(Corner(v, 0).y, 30.0f);
    // The 64-high picture is drawn while it reaches below the area's top, not when it ends there.
    EXPECT_EQ(DrawPage(img, 0, 50, -63, 100).size(), 6u);
    EXPECT_TRUE(DrawPage(img, 0, 50, -64, 100).empty());
}

TEST_F(RichTextTest, FormatFailsWithoutTextOrFontAndRepeatsWithoutAllocating)
{
    RichText empty;
    EXPECT_FALSE(empty.Format(100, RTALIGN_LEFT, 0));
    RichText* p = Layout({"aa bb cc"}, 20);
    EXPECT_FALSE(p->Format(100, RTALIGN_LEFT, 1));
    EXPECT_FALSE(p->Format(100, RTALIGN_LEFT, -1));
    EXPECT_EQ(p->GetNumLines(), 3); // the previous layout stays

    // Many nodes: the first layout overflows its block; the next ones use one block.
    std::string words;
    for (int i = 0; i < 300; ++i)
        words += "<col=ff00ff>w ";
    RichText* big = Layout({words.c_str()}, 40, RTALIGN_JUSTIFY);
    const int32_t lines = big->GetNumLines();
    ASSERT_TRUE(big->Format(40, RTALIGN_JUSTIFY, 0));
    EXPECT_EQ(big->GetLayoutBuckets(), 1u);
    EXPECT_EQ(big->GetNumLines(), lines);
    // Layout always starts from the parsed text: a wider layout joins the lines again.
    ASSERT_TRUE(p->Format(200, RTALIGN_LEFT, 0));
    EXPECT_EQ(Texts(p), (std::vector<std::string>{"aa bb cc"}));
}

TEST_F(RichTextTest, ScaledModeMeasuresAndScalesImages)
{
    RichText* p = Parse({"<img=knife>ab"});
    // The scaled measure of a character is its advance times the font scale, rounded up.
    p->SetScaling(true, 2.0f * float(kLh) / 320.0f, 2.0f * float(kLh) / 240.0f, 0.5f);
    ASSERT_TRUE(p->Format(300, RTALIGN_LEFT, 0));
    EXPECT_EQ(p->GetCommand(1).Size, 16u | (8u << 16));
    EXPECT_EQ(p->GetCommand(1).UnscaledSize, 32u | (16u << 16));
    EXPECT_EQ(p->GetLineHeight(), 2 * kLh);
    EXPECT_EQ(p->GetLine(0)->Width, 16 + 2 * 2 * kChar);
    // Drawn at the pen's pixels over the back buffer's size: the sprite at half size, the text
    // after the scaled picture.
    const std::vector<UIVertex> v = DrawPage(p, 20, 30, 0, 100);
    ASSERT_EQ(v.size(), 3u * 6u);
    EXPECT_FLOAT_EQ(Corner(v, 0).x, 20.0f);
    float right = 0;
    for (size_t i = 0; i < 6; ++i)
        right = std::max(right, v[i].x + 0.5f);
    EXPECT_FLOAT_EQ(right, 36.0f);
    EXPECT_GT(Corner(v, 1).x, 36.0f);
    EXPECT_LT(Corner(v, 1).x, 36.0f + float(kChar));
    EXPECT_LT(Corner(v, 1).x, Corner(v, 2).x - float(kChar));
    // Unscaled again, the picture has its own size.
    p->SetScaling(false, 1.0f, 1.0f, 1.0f);
    ASSERT_TRUE(p->Format(300, RTALIGN_LEFT, 0));
    EXPECT_EQ(p->GetCommand(1).Size, 32u | (16u << 16));
    EXPECT_EQ(p->GetLine(0)->Width, 32 + 2 * kChar);
}

} // namespace
