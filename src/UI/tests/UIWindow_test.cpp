// The window base and the server's window list: window files, hit tests, texts, dirty
// rectangles, references, scaling, focus, drags, controls added in code, the factory, input
// routing with double clicks, closing, and tooltips.
#include "UITestSupport.h"

#include "Core/Timer.h"
#include "UI/UIComboBox.h"
#include "UI/UIControls.h"
#include "UI/UIEdit.h"
#include "UI/UIList.h"
#include "UI/UIReportList.h"
#include "UI/UIRichText.h"
#include "UI/UIScrollBar.h"

#include <memory>

using namespace UITest;
using Vesk::VScriptSave::Block;

namespace
{

// Records the events it is sent; answers tooltips with its text.
class Listener : public IWindowListener
{
public:
    bool WantsInput() override { return false; }
    bool OnInput(Window*, InputInfo*) override { return false; }
    int32_t OnEvent(WindowEvent* e) override
    {
        // The event is recorded before the tooltip check, so a tooltip request that goes
        // unanswered is in the list too. ARestingCursorAsksForATipOnceUntilItMoves counts those.
        events.push_back({e->m_Window, e->m_UniqueID, e->m_Code});
        // For WE_TOOLTIP, m_Param1 holds the address of a 32-character string buffer that the
        // listener fills in. Returning 1 says a tip was written; with an empty tip the buffer is
        // left alone and 0 goes back.
        if (e->m_Code == WE_TOOLTIP && !tip.empty())
        {
            *reinterpret_cast<BufString<32, 0>*>(e->m_Param1) = tip.c_str();
            return 1;
        }
        return 0;
    }
    // Searches everything recorded since the list was last cleared, so a test that sends the same
    // code twice has to clear events in between.
    bool Saw(uint32_t code) const
    {
        for (const Event& e : events)
            if (e.code == code)
                return true;
        return false;
    }
    // Copies of the event's fields, since the WindowEvent belongs to the sender. The window may be
    // closed by the time a test looks, so the pointer is good for comparing only.
    struct Event
    {
        Window* window;
        int32_t id;
        uint32_t code;
    };
    std::vector<Event> events;
    std::string tip;
};

// Every test starts with the servers running at 1024 x 768, no windows, and font 0 loaded. Windows
// made by NewWindowRect belong to the server and go with it in TearDown; those a test holds in a
// unique_ptr go earlier, while the server still exists.
class UIWindowTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        // Unlike the font of the text tests, the space is a glyph like the rest, so text width is
        // simply 9 times the characters of the widest line. The line height stays at FontDesc's
        // default, and the tests below count on 16.
        Write("test.vfnt", uiwriters::FontFile([] {
            uiwriters::FontDesc f;
            for (auto& g : f.glyphs)
                g = {8, 10, 1, 12, 9, 0, 0, 1, 1};
            return f;
        }()));
        ASSERT_TRUE(m_UI->LoadFont("test.vfnt", "textures:white.tga"));
    }
    // Loads a window from the tree (written as a fuzz seed of window files).
    std::unique_ptr<Window> LoadWindow(const Block& root, const char* seed)
    {
        const std::string bytes = uiwriters::VScriptBytes(root);
        RenderTest::WriteFuzzSeed("ui_window", seed, bytes);
        // Script and bytes are members so that both stay valid after the return, until the next
        // LoadWindow. The old script is replaced first, so it is destroyed while the bytes it was
        // loaded from still exist.
        m_Script = std::make_unique<VScript>();
        m_Bytes = bytes;
        VScriptBlock* block = m_Script->Load(m_Bytes.data() + 4, uint32_t(m_Bytes.size() - 4), seed);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used
        // in a function that returns a window.
        EXPECT_NE(block, nullptr);
        auto w = std::make_unique<Window>();
        EXPECT_TRUE(w->Load(block));
        return w;
    }
    // Puts all the values under one key, in order: {200, 100} makes a key with two integers, which
    // the window loader checks as the signature "ii".
    static void Ints(Block* b, const char* key, std::initializer_list<int32_t> values)
    {
        auto* k = b->NewKey(key);
        for (int32_t v : values)
            k->AddInt(v);
    }
    // One input pass with the mouse at (x, y) and the left button as given.
    void Input(int32_t x, int32_t y, bool left, uint16_t key = 0)
    {
        // Button state carries over between calls: a press is seen only if the pass before had the
        // button up. The key queue is rewritten on each call, so a key counts for one pass, and
        // key 0 leaves the queue empty.
        MoveMouse(x, y);
        Press(left);
        m_Input->m_nNumKeys = key != 0 ? 1 : 0;
        m_Input->m_KeyQueue[0] = key;
        m_UI->ProcessInput();
    }

    // Outlives the windows the server closes when it goes.
    Listener m_Listener;
    std::unique_ptr<VScript> m_Script;
    std::string m_Bytes;
};

TEST_F(UIWindowTest, AWindowFileSetsItsKeysAndChildren)
{
    // The string table has to be there before the window is loaded, so that the caption "$MENU"
    // has an entry to turn into. The button's "$AB" has none and ends up empty.
    Block strings{Block::Root{}};
    strings.NewKey("MENU")->AddString("Main menu");
    Write("strings.veskvs", uiwriters::VScriptBytes(strings));
    m_UI->LoadLocalStrings("strings.veskvs");

    Block root{Block::Root{}};
    Ints(&root, "size", {200, 100});
    Ints(&root, "position", {10, 20});
    root.NewKey("caption")->AddString("$MENU");
    Ints(&root, "textColor", {255, 128, 0, 64});
    Ints(&root, "windowColor", {1, 2, 3, 200});
    Ints(&root, "Flags", {int32_t(W_FRAME | W_HITTEST)});
    Ints(&root, "captionRect", {0, 0, 200, 18});
    Ints(&root, "font", {0x101});
    Block* dirty = root.NewBlock("DirtyRects");
    Ints(dirty, "DirtyRect", {0, 0, 10, 10});
    Ints(dirty, "DirtyRect", {50, 50, 60, 60});
    Block* a = root.NewBlock("control", "Button");
    Ints(a, "UniqueID", {0});
    a->NewKey("caption")->AddString("$AB");
    Block* b = root.NewBlock("control", "text");
    b->NewKey("size")->AddString("wide"); // off its signature: warned about, ignored
    root.NewBlock("control", "Gadget");    // not a class

    RenderTest::LogLines log;
    std::unique_ptr<Window> w = LoadWindow(root, "window.veskvs");
    EXPECT_EQ(w->m_Size.cx, 200);
    EXPECT_EQ(w->m_Pos.y, 20);
    EXPECT_STREQ(w->GetWindowText(), "Main menu");
    // The file lists red, green, blue, alpha, while the window packs alpha on top: {255, 128, 0,
    // 64} gives 40 FF 80 00. In the window colour, alpha 200 is 0xC8 and is also kept in m_Alpha.
    EXPECT_EQ(w->m_dwTextColor, 0x40FF8000u);
    EXPECT_EQ(w->m_dwWindowColor, 0xC8010203u);
    EXPECT_EQ(w->m_Alpha, 200);
    // The file says 0x101 and the window must hold 1: the number is not taken over as it stands.
    EXPECT_EQ(w->m_Font, 1);
    EXPECT_EQ(w->m_dwFlags, W_FRAME | W_HITTEST);
    ASSERT_EQ(w->GetNumDirtyRects(), 2);
    EXPECT_EQ(w->GetDirtyRects()[1].left, 50);

    Window* first = w->GetFirstChild();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetClassKind(), UI_BUTTON);
    EXPECT_EQ(first->m_UniqueID, 1); // 0 becomes 1
    EXPECT_EQ(first->m_Parent, w.get());
    EXPECT_STREQ(first->GetWindowText(), ""); // 'AB  ' is no string
    Window* second = Window::Next(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetClassKind(), UI_TEXT);
    // Without a UniqueID key the id stays -1, and the rejected "size" key leaves the default width
    // of 300. One bad key does not cost the window its control.
    EXPECT_EQ(second->m_UniqueID, -1);
    EXPECT_EQ(second->m_Size.cx, 300);
    EXPECT_EQ(Window::Next(second), nullptr);
    EXPECT_TRUE(log.Has("WARNING: Window key 'size' is not \"ii\", ignored"));
    EXPECT_TRUE(log.Has("WARNING: Unknown ui_control classID(Gadget)"));
    EXPECT_FALSE(log.Has("is not yet built"));
}

// Every control kind reads its own keys inside a window file (the file is also the window-file
// fuzz target's seed for those keys).
TEST_F(UIWindowTest, AWindowFileGivesEachControlKindItsOwnKeys)
{
    Block root{Block::Root{}};
    Ints(&root, "size", {300, 200});
    Block* edit = root.NewBlock("control", "Edit");
    Ints(edit, "maxTextLength", {12});
    edit->NewKey("numeric")->AddBool(true);
    Block* list = root.NewBlock("control", "ListBox");
    list->NewKey("ChatLike")->AddBool(true);
    list->NewKey("FormatWin")->AddBool(false);
    Block* combo = root.NewBlock("control", "ComboBox");
    Ints(combo, "DropSize", {3});
    combo->NewKey("ButtonRight")->AddBool(false);
    Ints(combo, "ButtonSize", {10, 12});
    Ints(combo, "ButtonOffset", {1, -2});
    combo->NewKey("NormalBut")->AddString("NoSuchSprite");
    combo->NewKey("PushedBut")->AddString("NoSuchSprite");
    Block* bar = root.NewBlock("control", "ScrollBar");
    Ints(bar, "UniqueID", {5});
    // ExStyle 1 is what IsHorizontal() reports on below. The report list and the rich text name
    // this bar's id, 5, in their ScrollID; the checks cover the stored number, not a link between
    // the controls.
    Ints(bar, "ExStyle", {1});
    Block* report = root.NewBlock("control", "ReportList");
    Ints(report, "ScrollID", {5});
    Block* rich = root.NewBlock("control", "RichText");
    Ints(rich, "ScrollID", {5});
    // Script integers are signed, so a colour with its top bit set goes in as a negative number
    // and must come back with the same 32 bits.
    Ints(rich, "LinkColor", {int32_t(0xFF80C0FFu)});
    Ints(rich, "LinkSelectColor", {int32_t(0xFFFFE040u)});
    root.NewBlock("control", "VmfView");

    RenderTest::LogLines log;
    std::unique_ptr<Window> w = LoadWindow(root, "controls.veskvs");
    std::vector<Window*> c;
    for (Window* k = w->GetFirstChild(); k != nullptr; k = Window::Next(k))
        c.push_back(k);
    // Stops the test when a control is missing, since the casts below pick the children by their
    // place in the file's order.
    ASSERT_EQ(c.size(), 7u);
    const int32_t kinds[] = {UI_EDIT, UI_LISTBOX, UI_COMBOBOX, UI_SCROLLBAR, UI_REPORTLIST, UI_RICHTEXT, UI_VMFVIEW};
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ(c[i]->GetClassKind(), kinds[i]) << i;
    auto* e = static_cast<EditCtrl*>(c[0]);
    EXPECT_EQ(e->m_MaxSymbols, 12);
    EXPECT_TRUE(e->m_bNumeric);
    auto* l = static_cast<ListCtrl*>(c[1]);
    EXPECT_TRUE(l->m_bChatLike);
    EXPECT_FALSE(l->m_bFormatWin);
    auto* cb = static_cast<ComboBoxCtrl*>(c[2]);
    EXPECT_EQ(cb->m_DropSize, 3);
    EXPECT_FALSE(cb->m_bButtonRight);
    EXPECT_EQ(cb->m_ButtonSize.y, 12);
    EXPECT_EQ(cb->m_ButtonOffset.y, -2);
    EXPECT_EQ(cb->m_ButtonSprites[ComboBoxCtrl::BUTTON_NORMAL], nullptr); // no such sprite: none
    EXPECT_TRUE(static_cast<ScrollBarCtrl*>(c[3])->IsHorizontal());
    EXPECT_EQ(static_cast<ReportListCtrl*>(c[4])->m_ScrollID, 5);
    auto* r = static_cast<RichTextCtrl*>(c[5]);
    EXPECT_EQ(r->m_ScrollID, 5);
    EXPECT_EQ(r->m_LinkColor, 0xFF80C0FFu);
    EXPECT_EQ(r->m_LinkSelectColor, 0xFFFFE040u);
    EXPECT_FALSE(log.Has("is not yet built"));
}

TEST_F(UIWindowTest, HitsExcludeTheLeftAndTopEdgesAndFollowTheDirtyRectangles)
{
    Window w;
    w.m_Pos = {100, 50};
    w.SetSize(20, 10);
    // m_Pos was written directly, so the screen position has to be brought up to date by hand
    // before screen points are tested. The box then takes x from 101 to 120 and y from 51 to 60.
    w.UpdateScreenPos();
    struct Case
    {
        int32_t x, y;
        bool in;
    } box[] = {{100, 55, false}, {101, 55, true}, {120, 55, true}, {121, 55, false},
               {110, 50, false}, {110, 60, true}, {110, 61, false}};
    for (const Case& c : box)
        EXPECT_EQ(w.HitTest(c.x, c.y), c.in) << c.x << "," << c.y;
    w.SetNumDirtyRects(2);
    // Dirty rectangles are relative to the window and follow the same edge rule. With the window
    // at (100, 50) this one covers 101 to 105 by 51 to 55, so (105, 55) is its last point; the
    // next one covers 111 to 115.
    w.GetDirtyRects()[0] = {0, 0, 5, 5};
    w.GetDirtyRects()[1] = {10, 0, 15, 5};
    EXPECT_TRUE(w.HitTest(105, 55));
    EXPECT_FALSE(w.HitTest(108, 53)); // inside the box, outside both rectangles
    EXPECT_TRUE(w.HitTest(115, 51));
}

TEST_F(UIWindowTest, TextBuffersGrowBy65AndKeepTheirSize)
{
    Window w;
    // A buffer that is too small is replaced by one of the text's length plus 65: 10 + 65 = 75.
    w.SetWindowTextA("0123456789");
    EXPECT_EQ(w.m_TextBufSize, 75);
    w.SetWindowTextA(std::string(74, 'y').c_str()); // 74 characters and the end fill 75
    EXPECT_EQ(w.m_TextBufSize, 75);
    w.SetWindowTextA(std::string(70, 'x').c_str());
    EXPECT_EQ(w.m_TextBufSize, 75);
    // 75 characters need 76 bytes with the end, one more than there are, so the buffer grows to 75
    // + 65 = 140. Shorter texts afterwards reuse it without shrinking it.
    w.SetWindowTextA(std::string(75, 'x').c_str());
    EXPECT_EQ(w.m_TextBufSize, 140);
    w.SetWindowTextA(std::string(70, 'x').c_str());
    EXPECT_EQ(w.m_TextBufSize, 140);
    w.SetWindowTextA("short");
    EXPECT_EQ(w.m_TextBufSize, 140);
    EXPECT_STREQ(w.GetWindowText(), "short");
    w.SetWindowTextA(nullptr);
    EXPECT_STREQ(w.GetWindowText(), "");
    int32_t tw = -1, th = -1;
    w.GetTextExtent(tw, th); // an empty text measures nothing, not one line
    EXPECT_EQ(tw, 0);
    EXPECT_EQ(th, 0);
    w.SetWindowTextA("ab\nc"); // in pixels: the wider line, two lines
    w.GetTextExtent(tw, th);
    EXPECT_EQ(tw, 18);
    EXPECT_EQ(th, 2 * 16);
}

TEST_F(UIWindowTest, CommandsScaleAndControlsAddedInCode)
{
    Window w;
    w.m_CaptionRect = {0, 0, 300, 24};
    const WindowRect place = {10, 20, 110, 40};
    Window* button = w.AddControl("Button", &place);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_Pos.x, 10);
    // The rectangle counts from below the caption bar: 20 + 24 = 44. The height, 40 - 20, is not
    // affected.
    EXPECT_EQ(button->m_Pos.y, 44);
    EXPECT_EQ(button->m_Size.cx, 100);
    EXPECT_EQ(button->m_Size.cy, 20);
    EXPECT_EQ(w.AddControl("Gadget", nullptr), nullptr);

    Window* child = w.AddControl("Window", nullptr);
    child->m_Pos = {10, 7};
    // Sizes and child positions are both scaled, each axis by its own factor. The window goes from
    // its default 300 x 300 to 150 x 600, and the button from (10, 44) to (5, 88).
    w.Scale(0.5f, 2.0f);
    EXPECT_EQ(w.m_Size.cx, 150);
    EXPECT_EQ(w.m_Size.cy, 600);
    EXPECT_EQ(child->m_Pos.x, 5);
    EXPECT_EQ(child->m_Pos.y, 14);
    // Positions from a file may be far out of range: a scale holds them at the range's end.
    child->m_Pos.x = 2000000000;
    w.Scale(2.0f, 1.0f);
    EXPECT_EQ(child->m_Pos.x, INT32_MAX);
    // Undoes the doubling, so that the button is back at x = 5 for the WC_MOVE check at the end.
    // It also takes the other child off INT32_MAX before the window's 30 is added to positions.
    w.Scale(0.5f, 1.0f);

    int32_t answer = -1;
    // The argument 1 hides and 0 shows, the reverse of what the command's name may suggest. The
    // two WC_IS_ queries answer through a pointer passed as the first parameter.
    EXPECT_TRUE(w.Command(WC_SHOW_HIDE, 1, 0));
    w.Command(WC_IS_HIDDEN, reinterpret_cast<intptr_t>(&answer), 0);
    EXPECT_EQ(answer, 1);
    w.Command(WC_SHOW_HIDE, 0, 0);
    EXPECT_FALSE(w.m_dwFlags & W_HIDDEN);
    w.Command(WC_ENABLE, 0, 0);
    EXPECT_TRUE(w.m_dwFlags & W_DISABLED);
    w.Command(WC_IS_ENABLED, reinterpret_cast<intptr_t>(&answer), 0);
    EXPECT_EQ(answer, 0);
    const uint32_t flags = w.m_dwFlags;
    // An unknown command number is still answered with true, so the return value does not tell
    // whether anything was done; the unchanged flags do.
    EXPECT_TRUE(w.Command(4242, 1, 1));
    EXPECT_EQ(w.m_dwFlags, flags);
    w.Command(WC_MOVE, 30, 40);
    EXPECT_EQ(button->m_ScreenPos.x, 30 + 5);
    EXPECT_EQ(button->m_ScreenPos.y, 40 + 88);
}

TEST_F(UIWindowTest, ArrowsMoveTheFocusPastDisabledButtonsAndWrap)
{
    Window* w = m_UI->NewWindowRect(0, 0, 300, 300);
    w->m_dwFlags |= W_ARROWFOCUS;
    Window* b[4];
    for (int i = 0; i < 4; ++i)
    {
        const WindowRect place = {10, 10 + 30 * i, 100, 30 + 30 * i};
        b[i] = w->AddControl("Button", &place);
    }
    b[1]->m_dwFlags |= W_DISABLED;
    EXPECT_TRUE(w->FocusFirst());
    EXPECT_EQ(w->m_FocusedChild, b[0]);
    // Down, Down, Down, then Up, Up, Up: past the disabled second button and round both ends.
    const struct
    {
        uint16_t key;
        int focused;
    } moves[] = {{208, 2}, {208, 3}, {208, 0}, {200, 3}, {200, 2}, {200, 0}};
    for (const auto& m : moves)
    {
        // The mouse stays at (500, 500), off the 300 x 300 window, so that only the key can move
        // the focus. Each step starts from the focus the one before left behind, so the order of
        // the rows matters.
        Input(500, 500, false, m.key);
        EXPECT_EQ(w->m_FocusedChild, b[m.focused]) << m.key << " to " << m.focused;
    }
    // Without W_ARROWFOCUS the arrows leave the focus alone.
    w->m_dwFlags &= ~W_ARROWFOCUS;
    Input(500, 500, false, 208);
    EXPECT_EQ(w->m_FocusedChild, b[0]);
}

TEST_F(UIWindowTest, ADragStartsAfterFourPixelsAndDropsOnTheWindowUnderTheMouse)
{
    Window* source = m_UI->NewWindowRect(0, 0, 100, 100);
    const WindowRect place = {10, 10, 50, 50};
    Window* image = source->AddControl("Image", &place);
    image->m_dwFlags |= W_HITTEST;
    Sprite* sp = new Sprite();
    sp->BeginSprite(nullptr, 8, 8, 1);
    sp->SetSubSprite(0, nullptr, nullptr);
    image->m_DrawSprite = sp;
    Window* target = m_UI->NewWindowRect(200, 0, 300, 100);
    target->m_dwFlags |= W_HITTEST;
    const WindowRect corner = {50, 50, 100, 100};
    Window* inner = target->AddControl("Window", &corner); // at (250, 68) below the caption bar
    inner->m_dwFlags |= W_HITTEST;
    // Only the two top-level windows get the listener. The drag starts at the image and ends over
    // inner, which have none of their own, and its events must still arrive here.
    source->SetListener(&m_Listener);
    target->SetListener(&m_Listener);

    // The image was placed at y = 10 below an 18-pixel caption bar, so it spans 28 to 68 on the
    // screen and (20, 30) is on it. The press only arms the drag.
    Input(20, 30, true);
    EXPECT_TRUE(image->m_dwFlags & W_DRAGARMED);
    // The distance is taken per axis: 3 right and 3 down is more than 4 in a straight line but
    // starts nothing, while 4 right alone, in the next pass, does.
    Input(23, 33, true);
    EXPECT_EQ(m_UI->m_DDSource, nullptr);
    Input(24, 30, true);
    EXPECT_EQ(m_UI->m_DDSource, image);
    EXPECT_TRUE(m_Listener.Saw(WE_BEGINDRAG));
    ASSERT_EQ(m_UI->m_DDSprites.Size(), 1);
    EXPECT_EQ(m_UI->m_DDSprites[0].m_Width, 8); // no size given: the sprite's own
    EXPECT_EQ(m_UI->m_DDSprites[0].m_Height, 8);
    // This one reference is the drag's own; the image's m_DrawSprite pointer is not counted. The
    // drop gives it back, and the sprite must survive a count of 0, since it is read again at the
    // end.
    EXPECT_EQ(sp->GetRefCount(), 1);
    // Over target but above inner, which begins at y = 50 + 18 = 68, so target itself is the drop
    // target for now.
    Input(250, 50, true);
    EXPECT_EQ(m_UI->m_DDTarget, target);
    EXPECT_TRUE(m_Listener.Saw(WE_DRAGENTER));
    // A target with children is searched again: the child under the mouse takes over.
    Input(260, 80, true);
    EXPECT_EQ(m_UI->m_DDTarget, inner);
    EXPECT_TRUE(m_Listener.Saw(WE_DRAGLEAVE));
    Input(260, 80, false);
    EXPECT_TRUE(m_Listener.Saw(WE_DROP));
    EXPECT_EQ(m_UI->m_DDSource, nullptr);
    EXPECT_EQ(sp->GetRefCount(), 0);
}

TEST_F(UIWindowTest, AReferenceOutlivesItsSource)
{
    auto source = std::make_unique<Window>();
    source->SetWindowTextA("source");
    source->SetNumDirtyRects(1);
    source->GetDirtyRects()[0] = {1, 2, 3, 4};
    Sprite* table = new Sprite[2];
    table[1].BeginSprite(nullptr, 4, 4, 0);
    std::strcpy(table[1].m_Name, "Knob");
    source->SetWindowSprites(table, 2);
    source->AddControl("Button", nullptr)->SetWindowTextA("child");
    std::unique_ptr<Window> ref(source->CreateReference());
    EXPECT_TRUE(ref->m_bReference);
    EXPECT_EQ(ref->GetDirtyRects(), source->GetDirtyRects());
    EXPECT_STREQ(ref->GetWindowText(), "source");
    ASSERT_NE(ref->GetFirstChild(), nullptr);
    EXPECT_EQ(ref->GetFirstChild()->m_Parent, ref.get());
    EXPECT_EQ(ref->GetFirstChild()->GetClassKind(), UI_BUTTON);
    // From here the reference has to stand alone. The rectangles and sprites it shared with the
    // source must not go with the source, which is why they are read again below.
    source.reset();
    EXPECT_EQ(ref->GetDirtyRects()[0].right, 3);
    // The table was given to the source window, yet asking the reference's child finds the very
    // same sprite. "knob" matches "Knob", so case does not count.
    EXPECT_EQ(ref->GetFirstChild()->FindSprite("knob"), &table[1]);
    EXPECT_TRUE(ref->HitTest(2, 3));
}

TEST_F(UIWindowTest, TheFactoryMakesClassesByKindAndName)
{
    struct Case
    {
        const char* name;
        int32_t kind;
    } cases[] = {{"window", UI_WINDOW}, {"TEXT", UI_TEXT}, {"Image", UI_IMAGE}, {"progressbar", UI_PROGRESSBAR},
                 {"Button", UI_BUTTON}, {"reportlist", UI_REPORTLIST}, {"VmfView", UI_VMFVIEW}};
    for (const Case& c : cases)
    {
        std::unique_ptr<Window> w(m_UI->NewWindow(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->GetClassKind(), c.kind);
    }
    EXPECT_EQ(Server::FindClassKind("listbox"), UI_LISTBOX);
    // The class is called "listbox"; a part of a name is not enough. NewWindow hands its window to
    // the caller, unlike NewWindowRect, whose window appears in the server's list.
    EXPECT_EQ(m_UI->NewWindow("List"), nullptr);
    std::unique_ptr<Window> rich(m_UI->NewWindow("richtext"));
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->GetClassKind(), UI_RICHTEXT);
    // Left and right are equal, and a rectangle without width makes no window.
    EXPECT_EQ(m_UI->NewWindowRect(10, 10, 10, 50), nullptr);
    Window* w = m_UI->NewWindowRect(10, 20, 110, 70);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_Size.cx, 100);
    EXPECT_EQ(w->m_ScreenPos.y, 20);
    EXPECT_EQ(w->m_dwWindowColor, 0x9E646464u);
    EXPECT_EQ(w->m_CaptionRect.bottom, 18);
    EXPECT_EQ(w->m_dwTextFormat, 24u);
    EXPECT_EQ(m_UI->GetFirstWindow(), w);
}

TEST_F(UIWindowTest, DoubleClicksAreLeftPressesWithin0Point4Seconds)
{
    // Some window has to exist: without one, ProcessInput does not take in the mouse at all, as
    // WithoutWindowsInputOnlyFadesTheTooltip shows.
    m_UI->NewWindowRect(0, 0, 100, 100);
    struct Case
    {
        float since;
        uint32_t events;
    } cases[] = {{0.35f, IE_LBUTTONDOWN | IE_DBLCLICK}, {0.5f, IE_LBUTTONDOWN}};
    for (const Case& c : cases)
    {
        // Releases the button first, so that the next pass sees a new press and not a held button.
        Input(50, 50, false);
        // Moves the last click into the past instead of waiting. 0.35 leaves 0.05 seconds for the
        // time that runs on before the press is handled.
        m_UI->m_fLastClickTime = GlobalTimer::GetTime() - c.since;
        Input(50, 50, true);
        EXPECT_EQ(m_UI->m_Input.m_Events, c.events) << c.since;
    }
    Input(50, 50, false);
    EXPECT_EQ(m_UI->m_Input.m_Events, IE_LBUTTONUP);
    // The right button has its own press and release; a consumed click lasts one pass.
    m_UI->m_bClickConsumed = true;
    Input(50, 50, false);
    EXPECT_EQ(m_UI->m_Input.m_Events, 0u);
    EXPECT_FALSE(m_UI->m_bClickConsumed);
    // Status byte 258 is the right button. Input() sets only the left one, in byte 257, so this
    // one stays down until it is cleared by hand.
    m_Input->m_arStatusBuffer[258] = 1;
    Input(50, 50, false);
    EXPECT_EQ(m_UI->m_Input.m_Events, IE_RBUTTONDOWN);
    m_Input->m_arStatusBuffer[258] = 0;
    Input(50, 50, false);
    EXPECT_EQ(m_UI->m_Input.m_Events, IE_RBUTTONUP);
}

// Answers every drag with its word.
class DragAnswer : public Listener
{
public:
    // Writes the answer through m_Param1, which for WE_BEGINDRAG points to an integer, then lets
    // the base class record the event.
    int32_t OnEvent(WindowEvent* e) override
    {
        if (e->m_Code == WE_BEGINDRAG)
            *reinterpret_cast<int32_t*>(e->m_Param1) = answer;
        return Listener::OnEvent(e);
    }
    int32_t answer = 0;
};

TEST_F(UIWindowTest, TheListenerRefusesADragOrLetsItGoWithoutAPicture)
{
    Window* w = m_UI->NewWindowRect(0, 0, 100, 100);
    Sprite* sp = new Sprite();
    sp->BeginSprite(nullptr, 8, 8, 1);
    sp->SetSubSprite(0, nullptr, nullptr);
    // With a sprite to show, the empty m_DDSprites after answer 2 is the listener's doing and not
    // a lack of a picture. Answer 1 refuses the drag altogether.
    w->m_DrawSprite = sp;
    DragAnswer listener;
    w->SetListener(&listener);
    listener.answer = 1;
    EXPECT_FALSE(m_UI->BeginDragDrop(w));
    EXPECT_EQ(m_UI->m_DDSource, nullptr);
    listener.answer = 2;
    EXPECT_TRUE(m_UI->BeginDragDrop(w));
    EXPECT_EQ(m_UI->m_DDSource, w);
    EXPECT_EQ(m_UI->m_DDSprites.Size(), 0);
    m_UI->EndDragDrop();
    // The listener is a local and dies before TearDown deletes the server and this window with it.
    // Left attached, it would be sent the closing event after its end.
    w->SetListener(nullptr);
}

TEST_F(UIWindowTest, TransitionsFadeAndSlideWithTheFrameTimeAndACloseEndsWithThem)
{
    Window* w = m_UI->NewWindowRect(100, 0, 200, 50);
    w->m_Alpha = 128;
    w->SetListener(&m_Listener);
    // Fades at 5 x speed per second; the window's own alpha scales its colour, not its text.
    w->StartTransition(TRANS_FADEIN, 1.0f);
    // 5 x 1.0 x 0.1 is half way, 127 of 255. The text gets that as it is; the window colour gets
    // 127 x 128 / 255 = 63. The 0.2 seconds after that go past the end, which settles the colour
    // at the window's own 128.
    m_UI->DrawWindows(0.1f);
    EXPECT_EQ(w->m_dwWindowColor >> 24, 127u * 128u / 255u);
    EXPECT_EQ(w->m_dwTextColor >> 24, 127u);
    m_UI->DrawWindows(0.2f);
    EXPECT_EQ(w->m_AnimKind, uint32_t(TRANS_NONE));
    EXPECT_EQ(w->m_dwWindowColor >> 24, 128u);
    // Slides move one width, at width / speed pixels per second, and stop there.
    const struct
    {
        uint32_t kind;
        float dt;
        int32_t x;
    } slides[] = {{TRANS_SLIDELEFT, 0.5f, 75}, {TRANS_SLIDELEFT, 5.0f, 0}, {TRANS_SLIDERIGHT, 0.5f, 25}};
    int32_t from = 100;
    for (const auto& c : slides)
    {
        // The second row finds the first slide still running and just gives it more time, so it
        // stops at 100 - 100 = 0. The third starts anew from there: 100 / 2 pixels per second for
        // half a second is 25.
        if (w->m_AnimKind == TRANS_NONE)
        {
            from = w->m_Pos.x;
            w->StartTransition(c.kind, 2.0f);
        }
        m_UI->DrawWindows(c.dt);
        EXPECT_EQ(w->m_Pos.x, c.x) << c.kind << " from " << from;
        EXPECT_EQ(w->m_ScreenPos.x, c.x);
    }
    // A close with a transition says so, runs it, and then the server closes the window.
    m_UI->DrawWindows(5.0f);
    m_Listener.events.clear();
    w->Close(TRANS_FADEOUT, 1.0f);
    EXPECT_TRUE(w->m_dwFlags & W_CLOSING);
    EXPECT_TRUE(m_Listener.Saw(WE_CLOSE));
    // 5 x 1.0 x 1.0 is well past the end of the fade, so this one frame both finishes it and
    // closes the window. After it only the server and the listener are asked, not w.
    m_UI->DrawWindows(1.0f);
    EXPECT_EQ(m_UI->GetFirstWindow(), nullptr);
    EXPECT_TRUE(m_Listener.Saw(WE_CLOSING));
}

TEST_F(UIWindowTest, ACloseWithoutATransitionToRunClosesAtOnce)
{
    // An unknown kind and a speed of nothing start no transition: the window does not wait for
    // one, which would leave it closing for good.
    const struct
    {
        uint32_t kind;
        float speed;
        const char* report;
    } cases[] = {{99, 1.0f, nullptr}, {TRANS_FADEOUT, 0.0f, "fSpeed > 0.0f"}};
    for (const auto& c : cases)
    {
        Window* w = m_UI->NewWindowRect(0, 0, 100, 50);
        w->SetListener(&m_Listener);
        m_Listener.events.clear();
        RenderTest::LogLines log;
        w->Close(c.kind, c.speed);
        EXPECT_EQ(m_UI->GetFirstWindow(), nullptr) << c.kind;
        // Exactly these two, in this order: the request to close, then the closing itself.
        // WE_CLOSED is not among them, because the window lacks W_NOTIFYCLOSED.
        ASSERT_EQ(m_Listener.events.size(), 2u) << c.kind;
        EXPECT_EQ(m_Listener.events[0].code, WE_CLOSE);
        EXPECT_EQ(m_Listener.events[1].code, WE_CLOSING);
        if (c.report != nullptr)
        {
            EXPECT_TRUE(log.Has(c.report));
        }
    }
    // A child cannot close alone: reported, nothing sent, still there.
    Window* parent = m_UI->NewWindowRect(0, 0, 100, 50);
    Window* child = parent->AddControl("Window", nullptr);
    child->SetListener(&m_Listener);
    m_Listener.events.clear();
    RenderTest::LogLines log;
    child->Close(TRANS_NONE, 1.0f);
    EXPECT_TRUE(log.Has("$TODO"));
    EXPECT_TRUE(m_Listener.events.empty());
    EXPECT_EQ(parent->GetFirstChild(), child);
}

// Closes its window from inside the window's input.
class SelfCloser : public Window
{
public:
    // The member is written after CloseWindow returns, so the window must outlive that call: while
    // input is being dispatched the server may only mark it and has to delete it later.
    void OnInput(InputInfo*, Server* server) override
    {
        server->CloseWindow(this);
        stillListed = server->GetFirstWindow() == this;
    }
    bool stillListed = false;
};

TEST_F(UIWindowTest, AWindowClosingItselfGoesAfterTheDispatchAndTellsItsListener)
{
    SelfCloser* closer = new SelfCloser();
    closer->m_UniqueID = 42;
    closer->m_dwFlags |= W_NOTIFYCLOSED;
    closer->SetListener(&m_Listener);
    // Put into the server's list by hand, as the factory knows no SelfCloser. From here the server
    // owns it.
    m_UI->m_Windows.AddTail(closer);
    Window* other = m_UI->NewWindowRect(0, 0, 10, 10);
    Input(5, 5, false);
    EXPECT_EQ(m_UI->GetFirstWindow(), other);
    ASSERT_EQ(m_Listener.events.size(), 2u);
    EXPECT_EQ(m_Listener.events[0].code, WE_CLOSING);
    EXPECT_EQ(m_Listener.events[1].code, WE_CLOSED);
    // By now the window is gone, so WE_CLOSED carries no pointer and only the id tells which one
    // it was. CloseWindow was called directly, so no WE_CLOSE comes first.
    EXPECT_EQ(m_Listener.events[1].window, nullptr);
    EXPECT_EQ(m_Listener.events[1].id, 42);
}

TEST_F(UIWindowTest, WithoutWindowsInputOnlyFadesTheTooltip)
{
    m_UI->m_TooltipState = 2;
    m_UI->m_TooltipAlpha = 1.0f;
    // The tooltip fades by 4 a second: 1.0 - 4 x 0.1 = 0.6. The mouse at (300, 300) and its press
    // must leave no trace in the server's input state.
    m_UI->m_fFrameTime = 0.1f;
    m_UI->m_Input.m_MouseX = 7;
    Input(300, 300, true);
    EXPECT_FLOAT_EQ(m_UI->m_TooltipAlpha, 0.6f);
    EXPECT_EQ(m_UI->m_Input.m_MouseX, 7);
    EXPECT_EQ(m_UI->m_MouseButtons, 0u);
}

TEST_F(UIWindowTest, ATooltipNearTheCornerEndsAtTheScreenEdge)
{
    m_Listener.tip = "tip";
    Window* w = m_UI->NewWindowRect(900, 700, 1024, 768);
    Window* child = w->AddControl("Window", nullptr);
    child->m_Pos = {0, 0};
    child->SetSize(124, 68);
    child->SetListener(&m_Listener);
    m_UI->m_fFrameTime = 0.2f;
    for (int i = 0; i < 3; ++i)
        Input(1020, 760, false);
    ASSERT_EQ(m_UI->m_TooltipWindow, child);
    EXPECT_EQ(m_UI->m_TooltipRect.right, 1024);
    EXPECT_EQ(m_UI->m_TooltipRect.bottom, 768);
    // The box is the text, 3 x 9 = 27 by 16, plus 4 and 3. Opened at the cursor it would run over
    // the corner, so it is pushed back to 993 and 749.
    EXPECT_EQ(m_UI->m_TooltipRect.left, 1024 - (27 + 4));
    EXPECT_EQ(m_UI->m_TooltipRect.top, 768 - (16 + 3));
    // Drawn last: the box, its four one-pixel lines, then the text.
    m_Server->BeginFrame();
    m_UI->BeginScene();
    m_UI->DrawRect(0, 0, 1, 1, 0);
    const UIVertex* at = m_UI->m_pLocked;
    m_UI->DrawWindows(0.0f);
    const std::vector<UIVertex> v = Written(at);
    ASSERT_GE(v.size(), size_t(8 * 6));
    // Counts back from the end: one box, four lines and three glyphs are 8 quads of 6 vertices. In
    // each quad, vertex 1 is the left-top corner. What the windows drew before that does not
    // matter here.
    const UIVertex* tip = &v[v.size() - 8 * 6];
    EXPECT_EQ(tip[1].x, 993.0f - 0.5f);           // the box's left-top
    EXPECT_EQ(tip[1].color & 0xFFFFFFu, 0xFFFFE1u);
    EXPECT_EQ(tip[6 * 3 + 1].x, 1023.0f - 0.5f);  // the right line, one pixel in from the edge
    EXPECT_EQ(tip[6 * 4 + 1].y, 767.0f - 0.5f);   // the bottom line
    m_UI->EndScene(false);
    m_Server->EndFrame();
    // Moves inside its window keep it and fade it in; a press starts the fade-out.
    m_UI->m_fFrameTime = 0.1f;
    Input(1000, 750, false);
    EXPECT_EQ(m_UI->m_TooltipState & 2, 0u);
    // 0.1 seconds at 4 a second: the tip had opened fully transparent and only starts to appear
    // now.
    EXPECT_FLOAT_EQ(m_UI->m_TooltipAlpha, 0.4f);
    Input(1000, 750, true);
    EXPECT_EQ(m_UI->m_TooltipState, 2u);
}

TEST_F(UIWindowTest, ARestingCursorAsksForATipOnceUntilItMoves)
{
    Window* w = m_UI->NewWindowRect(0, 0, 200, 200);
    Window* child = w->AddControl("Window", nullptr);
    child->SetListener(&m_Listener); // no tip to give
    m_UI->m_fFrameTime = 0.2f;
    auto asked = [&] {
        size_t n = 0;
        for (const Listener::Event& e : m_Listener.events)
            n += e.code == WE_TOOLTIP;
        return n;
    };
    // Six passes of 0.2 seconds are twice the three that open a tip in the other tests, so a
    // server that kept asking would show up as a second request.
    for (int i = 0; i < 6; ++i)
        Input(50, 50, false);
    EXPECT_EQ(asked(), 1u);
    EXPECT_EQ(m_UI->m_TooltipWindow, nullptr);
    // The moving pass restarts the wait, and the two resting passes after it are enough for the
    // next request.
    Input(51, 50, false);
    for (int i = 0; i < 2; ++i)
        Input(51, 50, false);
    EXPECT_EQ(asked(), 2u);
}

TEST_F(UIWindowTest, AFrameIsFilledAndBorderedAndItsCaptionBarNeedsARealRectangle)
{
    // Without a frame, a draw sprite is the body, stretched over the window in its colour.
    Window* plain = m_UI->NewWindowRect(200, 100, 260, 140);
    plain->m_dwFlags &= ~W_FRAME;
    plain->m_dwWindowColor = 0xFF336699u;
    Sprite* sp = new Sprite();
    sp->BeginSprite(nullptr, 8, 8, 1);
    sp->SetSubSprite(0, nullptr, nullptr);
    plain->m_DrawSprite = sp;
    const std::vector<UIVertex> body = DrawOf(plain);
    ASSERT_EQ(body.size(), 6u);
    EXPECT_EQ(body[1].x, 199.5f);
    EXPECT_EQ(body[1].y, 99.5f);
    EXPECT_EQ(body[2].x, 259.5f);
    EXPECT_EQ(body[2].y, 139.5f);
    EXPECT_EQ(body[0].color, 0xFF336699u);

    Window* w = m_UI->NewWindowRect(10, 20, 110, 70);
    const struct
    {
        WindowRect caption;
        // Seven quads are the fill, four borders, the caption bar and the line under it. A caption
        // rectangle without height or without width drops the last two.
        size_t quads;
    } cases[] = {{{0, 0, 100, 18}, 7}, {{0, 0, 100, 0}, 5}, {{0, 0, 0, 18}, 5}};
    for (const auto& c : cases)
    {
        w->m_CaptionRect = c.caption;
        const std::vector<UIVertex> v = DrawOf(w);
        ASSERT_EQ(v.size(), c.quads * 6) << c.caption.right << "x" << c.caption.bottom;
        EXPECT_EQ(v[1].x, 9.5f); // the fill's left-top
        EXPECT_EQ(v[1].y, 19.5f);
        // Vertex 2 of a quad is its right-bottom corner. Corners lie half a pixel before the pixel
        // edge, so 19.5 to 20.5 is the single row 20.
        EXPECT_EQ(v[6 + 2].y, 20.5f); // the top border, one pixel
        EXPECT_EQ(v[18 + 2].x, 10.5f); // the left border
        if (c.quads == 7)
        {
            // The bar inside the border, one pixel in, then the line along its bottom.
            EXPECT_EQ(v[30 + 1].x, 10.5f);
            EXPECT_EQ(v[30 + 1].y, 20.5f);
            // The bar runs from 11 to 109, one pixel inside the window's 10 to 110, and from 21 to
            // 37. The line then takes row 37, the last of the 18 caption rows.
            EXPECT_EQ(v[30 + 2].x, 108.5f);
            EXPECT_EQ(v[30 + 2].y, 36.5f);
            EXPECT_EQ(v[30].color, m_UI->m_CaptionColor);
            EXPECT_EQ(v[36 + 1].y, 36.5f);
            EXPECT_EQ(v[36 + 2].y, 37.5f);
        }
    }
}

TEST_F(UIWindowTest, TheWindowUnderTheCursorIsAChildOfATopLevelWindow)
{
    Window* w = m_UI->NewWindowRect(0, 0, 200, 200);
    const WindowRect place = {10, 10, 50, 50};
    Window* child = w->AddControl("Window", &place); // at (10, 28), 40 x 40
    const struct
    {
        int32_t x, y;
        bool hidden, skipHidden;
        Window* found;
    } cases[] = {
        {20, 40, false, true, child},
        {100, 100, false, true, nullptr}, // on the window, off its child
        {300, 300, false, true, nullptr},
        {20, 40, true, true, nullptr},
        {20, 40, true, false, child},
    };
    for (const auto& c : cases)
    {
        // Sets or clears the flag afresh in each row, so that the rows do not depend on one
        // another. A hidden child is found only when skipHidden is false.
        child->m_dwFlags = c.hidden ? (child->m_dwFlags | W_HIDDEN) : (child->m_dwFlags & ~W_HIDDEN);
        MoveMouse(c.x, c.y);
        EXPECT_EQ(m_UI->FindWindowUnderCursor(c.skipHidden), c.found) << c.x << "," << c.y << " " << c.hidden;
    }
}

TEST_F(UIWindowTest, ATipOpensBelowTheCursorAndClosingAnotherWindowFadesIt)
{
    m_Listener.tip = "tip";
    Window* w = m_UI->NewWindowRect(0, 0, 400, 300);
    Window* child = w->AddControl("Window", nullptr);
    child->SetListener(&m_Listener);
    Window* other = m_UI->NewWindowRect(500, 500, 600, 600);
    m_UI->m_fFrameTime = 0.2f;
    for (int i = 0; i < 3; ++i)
        Input(100, 100, false);
    ASSERT_EQ(m_UI->m_TooltipWindow, child);
    EXPECT_EQ(m_UI->m_TooltipRect.left, 100);
    // The tip hangs 20 pixels below the cursor and starts at its x. Here it fits on the screen, so
    // nothing moves it.
    EXPECT_EQ(m_UI->m_TooltipRect.top, 120);
    EXPECT_EQ(m_UI->m_TooltipRect.right, 100 + 27 + 4);
    EXPECT_EQ(m_UI->m_TooltipRect.bottom, 120 + 16 + 3);
    // The tip belongs to a child of w, which stays open; closing an unrelated window is enough to
    // start the fade-out, state 2.
    m_UI->CloseWindow(other);
    EXPECT_EQ(m_UI->m_TooltipState, 2u);
}

} // namespace
