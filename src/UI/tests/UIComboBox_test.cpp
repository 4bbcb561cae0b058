// The combo box: opening and closing its list, choosing items, the capture, Escape, and how the
// open list is drawn.
#include "UITestSupport.h"

#include "Core/VScript.h"
#include "UI/UIComboBox.h"

#include <memory>
#include <string>

using namespace UITest;

namespace
{

class Events : public IWindowListener
{
public:
    bool WantsInput() override { return false; }
    bool OnInput(Window*, InputInfo*) override { return false; }
    int32_t OnEvent(WindowEvent* e) override
    {
        got.push_back({e->m_Code, int32_t(e->m_Param1)});
        return 0;
    }
    std::vector<std::pair<uint32_t, int32_t>> got;
};
using Got = std::vector<std::pair<uint32_t, int32_t>>;

class UIComboBoxTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        // Lines are 10 high: an item is 12 with its margins.
        ASSERT_TRUE(LoadGridFont(10, 9));
        m_Parent = m_UI->NewWindowRect(0, 0, 400, 300);
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
    }
    // A combo box at (20, 30), 100 × 20; its list starts at y = 53.
    ComboBoxCtrl* AddCombo(int32_t items)
    {
        const WindowRect place = {20, 30, 120, 50};
        auto* c = static_cast<ComboBoxCtrl*>(m_Parent->AddControl("ComboBox", &place));
        EXPECT_NE(c, nullptr);
        for (int32_t i = 0; i < items; ++i)
            c->AddItem(("item" + std::to_string(i)).c_str(), i * 10);
        c->SetListener(&m_Events);
        return c;
    }
    InputInfo Input(ComboBoxCtrl* c, int32_t x, int32_t y, uint32_t events, uint16_t key = 0)
    {
        m_UI->m_bClickConsumed = false;
        InputInfo in = {x, y, 0, key, 0, events};
        c->OnInput(&in, m_UI);
        return in;
    }
    void Open(ComboBoxCtrl* c)
    {
        Input(c, 50, 40, IE_LBUTTONDOWN);
        Input(c, 50, 40, IE_LBUTTONUP);
    }

    Window* m_Parent = nullptr;
    Events m_Events;
};

TEST_F(UIComboBoxTest, ClickingAnItemSelectsItAndClosesTheList)
{
    struct Case
    {
        int32_t selected, clickY;
        Got events;
    } cases[] = {
        {-1, 53 + 30, {{CBE_DROPPED, 1}, {CBE_SELECTED, 2}, {CBE_DROPPED, 0}}}, // the third item
        {2, 53 + 30, {{CBE_DROPPED, 1}, {CBE_DROPPED, 0}}},                     // already selected
        {-1, 53 + 200, {{CBE_DROPPED, 1}, {CBE_DROPPED, 0}}},                   // outside: closes
        {-1,
         53 + 12 * 5 - 1,
         {{CBE_DROPPED, 1}, {CBE_SELECTED, 4}, {CBE_DROPPED, 0}}}, // the bottom inset: the last
    };
    for (const Case& k : cases)
    {
        ComboBoxCtrl* c = AddCombo(5);
        c->SetSelection(k.selected);
        m_Events.got.clear();
        Open(c);
        ASSERT_TRUE(c->IsDropped());
        EXPECT_EQ(c->m_DropHeight, 1 + 5 * 12 + 6);
        EXPECT_EQ(m_UI->m_CaptureWindow, c);
        Input(c, 60, k.clickY, IE_LBUTTONDOWN);
        EXPECT_FALSE(c->IsDropped());
        EXPECT_EQ(m_UI->m_CaptureWindow, nullptr);
        EXPECT_EQ(m_Events.got, k.events) << k.selected << " " << k.clickY;
    }
}

TEST_F(UIComboBoxTest, EscapeClosesTheListAndTakesTheKey)
{
    ComboBoxCtrl* c = AddCombo(3);
    InputInfo in = Input(c, 50, 40, 0, 1);
    EXPECT_EQ(in.m_Key, 1); // closed: not its key
    Open(c);
    m_Events.got.clear();
    in = Input(c, 50, 40, 0, 1);
    EXPECT_EQ(in.m_Key, 0);
    EXPECT_FALSE(c->IsDropped());
    EXPECT_EQ(m_UI->m_CaptureWindow, nullptr);
    EXPECT_EQ(m_Events.got, (Got{{CBE_DROPPED, 0}}));
}

TEST_F(UIComboBoxTest, AComboWithoutItemsOpensAnEmptyListOnTheRelease)
{
    ComboBoxCtrl* c = AddCombo(0);
    Input(c, 50, 40, IE_LBUTTONDOWN);
    EXPECT_FALSE(c->IsDropped());
    EXPECT_EQ(c->m_ButtonState, ComboBoxCtrl::BUTTON_PUSHED);
    EXPECT_TRUE(m_UI->m_bClickConsumed);
    Input(c, 50, 40, IE_LBUTTONUP);
    EXPECT_TRUE(c->IsDropped());
    EXPECT_EQ(c->m_DropHeight, 0);
    EXPECT_EQ(m_UI->m_CaptureWindow, c);
    EXPECT_EQ(m_Events.got, (Got{{CBE_DROPPED, 1}}));
    Input(c, 300, 200, IE_LBUTTONDOWN);
    EXPECT_FALSE(c->IsDropped());
    EXPECT_EQ(m_UI->m_CaptureWindow, nullptr);
}

TEST_F(UIComboBoxTest, AnotherCaptureClosesTheListAndDeletingAnOpenComboFreesTheCapture)
{
    ComboBoxCtrl* c = AddCombo(3);
    Open(c);
    Window other;
    m_UI->m_CaptureWindow = &other;
    m_Events.got.clear();
    Input(c, 50, 40, IE_LBUTTONDOWN);
    EXPECT_FALSE(c->IsDropped());
    EXPECT_EQ(m_Events.got, (Got{{CBE_DROPPED, 0}}));
    m_UI->m_CaptureWindow = nullptr;
    Open(c);
    ASSERT_EQ(m_UI->m_CaptureWindow, c);
    m_Parent->RemoveChild(c);
    delete c;
    EXPECT_EQ(m_UI->m_CaptureWindow, nullptr);
}

TEST_F(UIComboBoxTest, TheOpenListIsDrawnLastWithItsBorderFadedByTheBackColour)
{
    ComboBoxCtrl* c = AddCombo(2);
    c->m_dwBorderColor = 0xFFFF0000u;
    c->m_dwWindowColor = 0xFF202020u;
    Open(c);
    m_Server->BeginFrame();
    m_UI->BeginScene();
    m_UI->DrawRect(0, 0, 1, 1, 0);
    const UIVertex* at = m_UI->m_pLocked;
    c->Draw(m_UI);
    EXPECT_TRUE(Written(at).empty()); // deferred
    ASSERT_EQ(m_UI->m_PopupWindows.Size(), 1);
    EXPECT_TRUE(c->m_dwFlags & W_DEFERDRAW);
    struct Case
    {
        uint32_t back, borderAlpha;
    } cases[] = {{0, 0}, {0x80000000u, 0x80}, {0xFF000000u, 0xFF}};
    for (const Case& k : cases)
    {
        c->m_dwBackColor = k.back;
        at = m_UI->m_pLocked;
        c->Draw(m_UI);
        std::vector<UIVertex> v = Written(at);
        // Background (when set), list, four border edges, then the items' glyphs.
        const size_t first = k.back != 0 ? 6 : 0;
        ASSERT_GE(v.size(), first + 30);
        if (k.back != 0)
        {
            EXPECT_EQ(v[0].color, k.back); // the closed box's background, at the window's full alpha
        }
        EXPECT_EQ(v[first].color, 0xFF202020u);
        for (size_t e = 1; e <= 4; ++e)
            EXPECT_EQ(v[first + e * 6].color, 0x00FF0000u | (k.borderAlpha << 24)) << k.back;
        // The list spans 20..120 by 50..81; its top edge and its right edge are one pixel.
        EXPECT_EQ(v[first + 6 + 1].y, 49.5f);
        EXPECT_EQ(v[first + 6 + 2].y, 50.5f);
        EXPECT_EQ(v[first + 24 + 1].x, 118.5f);
        EXPECT_EQ(v[first + 24 + 2].x, 119.5f);
        EXPECT_EQ(v[first + 12 + 1].y, 79.5f); // the bottom edge, one pixel above 81
        EXPECT_EQ(v[first + 12 + 2].y, 80.5f);
    }
    // The hot item's bar: item 1 at 50 + 3 + 12, one item high, its alpha the highlight's times
    // the window's.
    c->m_dwBackColor = 0;
    c->m_HotItem = 1;
    c->m_dwWindowColor = 0x80202020u;
    at = m_UI->m_pLocked;
    c->Draw(m_UI);
    std::vector<UIVertex> v = Written(at);
    ASSERT_GE(v.size(), 36u);
    EXPECT_EQ(v[30 + 1].y, 64.5f);
    EXPECT_EQ(v[30 + 2].y, 76.5f);
    EXPECT_EQ(v[30].color, 0x40000000u);
    m_UI->EndScene(false);
    m_Server->EndFrame();
    m_UI->m_PopupWindows.Clear();
    c->m_dwFlags &= ~W_DEFERDRAW;
}

TEST_F(UIComboBoxTest, ResetContentEmptiesTheItemsAndTheListShrinks)
{
    ComboBoxCtrl* c = AddCombo(4);
    c->SetSelection(1);
    Input(c, 0, 0, 0);
    EXPECT_EQ(c->m_DropHeight, 1 + 4 * 12 + 6);
    c->AddItem("more", 1); // an added item is measured at the next input
    Input(c, 0, 0, 0);
    EXPECT_EQ(c->m_DropHeight, 1 + 5 * 12 + 6);
    // With a font that is not loaded nothing is measured.
    c->SetFont(5);
    c->AddItem("again", 2);
    Input(c, 0, 0, 0);
    EXPECT_EQ(c->m_DropHeight, 1 + 5 * 12 + 6);
    c->SetFont(0);
    // Turning the font scale on or off measures again: at 384 of the screen's 768 a line is 20.
    c->SetFontScale(true, 512.0f, 384.0f);
    Input(c, 0, 0, 0);
    EXPECT_EQ(c->m_DropHeight, 1 + 6 * 22 + 6);
    c->SetFontScale(false, 0.0f, 0.0f);
    Input(c, 0, 0, 0);
    EXPECT_EQ(c->m_DropHeight, 1 + 6 * 12 + 6);
    c->ResetContent();
    EXPECT_EQ(c->GetNumItems(), 0);
    Input(c, 0, 0, 0);
    EXPECT_EQ(c->m_DropHeight, 0); // emptied: measured again, no list
    c->AddItem(nullptr, 7);
    Input(c, 0, 0, 0);
    EXPECT_EQ(c->m_DropHeight, 1 + 12 + 6);
    EXPECT_STREQ(c->GetItem(0).m_Text.Get(), "");
    EXPECT_EQ(c->GetItem(0).m_Value, 7);
    // The button sits at the right edge, centred; a reference gets its place but no items.
    c->m_ButtonSize = {16, 10};
    c->LayoutButton();
    EXPECT_EQ(c->m_ButtonPos.x, 84);
    EXPECT_EQ(c->m_ButtonPos.y, 5);
    // Sizes and offsets at the int32 range's ends from a file are held there, not wrapped.
    struct Extreme
    {
        WindowPoint size, offset, pos;
    };
    const Extreme cases[] = {
        {{16, 10}, {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}},
        {{16, 10}, {INT32_MIN, INT32_MIN}, {INT32_MIN + 84, INT32_MIN + 5}},
        {{INT32_MIN, INT32_MIN}, {1, 1}, {INT32_MAX, (INT32_MAX >> 1) + 1}},
        {{INT32_MAX, INT32_MAX}, {0, 0}, {0, 0}},
    };
    for (const Extreme& e : cases)
    {
        c->m_ButtonSize = e.size;
        c->m_ButtonOffset = e.offset;
        c->LayoutButton();
        EXPECT_EQ(c->m_ButtonPos.x, e.pos.x);
        EXPECT_EQ(c->m_ButtonPos.y, e.pos.y);
    }
    c->m_ButtonSize = {16, 10};
    c->m_ButtonOffset = {0, 0};
    c->LayoutButton();
    std::unique_ptr<ComboBoxCtrl> ref(static_cast<ComboBoxCtrl*>(c->CreateReference()));
    EXPECT_EQ(ref->m_ButtonPos.x, 84);
    EXPECT_EQ(ref->GetNumItems(), 0);
    EXPECT_EQ(ref->GetSelection(), -1);
    // Closed, without a background colour, a draw sprite is stretched over the box.
    Sprite* sp = new Sprite();
    sp->BeginSprite(nullptr, 8, 8, 1);
    sp->SetSubSprite(0, nullptr, nullptr);
    c->m_DrawSprite = sp;
    const std::vector<UIVertex> v = DrawOf(c);
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[1].x, 19.5f);
    EXPECT_EQ(v[1].y, 29.5f);
    EXPECT_EQ(v[2].x, 119.5f);
    EXPECT_EQ(v[2].y, 49.5f);
}

} // namespace

namespace
{

TEST_F(UIComboBoxTest, AWindowFileSetsTheButtonAndWarnsOfAnUnloadedFont)
{
    struct Case
    {
        int32_t font;
        bool warned;
        size_t drawn; // vertices of a closed combo with a selection: the text's glyphs
    } cases[] = {{0, false, 5 * 6}, {1, true, 0}};
    for (const Case& k : cases)
    {
        VScriptSave::Block root{VScriptSave::Block::Root{}};
        {
            auto* key = root.NewKey("size");
            key->AddInt(100);
            key->AddInt(20);
        }
        root.NewKey("DropSize")->AddInt(7);
        root.NewKey("ButtonRight")->AddBool(false);
        {
            auto* key = root.NewKey("ButtonSize");
            key->AddInt(12);
            key->AddInt(14);
        }
        {
            auto* key = root.NewKey("ButtonOffset");
            key->AddInt(2);
            key->AddInt(-1);
        }
        root.NewKey("font")->AddInt(k.font);
        const std::string bytes = uiwriters::VScriptBytes(root);
        RenderTest::WriteFuzzSeed("ui_window", ("combo" + std::to_string(k.font) + ".veskvs").c_str(), bytes);
        VScript script;
        VScriptBlock* block = script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "combo.veskvs");
        ASSERT_NE(block, nullptr);
        RenderTest::LogLines log;
        ComboBoxCtrl c;
        ASSERT_TRUE(c.Load(block));
        EXPECT_EQ(c.m_DropSize, 7);
        EXPECT_FALSE(c.m_bButtonRight);
        EXPECT_EQ(c.m_ButtonSize.x, 12);
        EXPECT_EQ(c.m_ButtonSize.y, 14);
        EXPECT_EQ(c.m_ButtonOffset.y, -1);
        c.LayoutButton();
        EXPECT_EQ(c.m_ButtonPos.x, 2);
        EXPECT_EQ(c.m_ButtonPos.y, 3 - 1);
        EXPECT_EQ(log.Has("WARNING: Window font 1 is not loaded"), k.warned);
        c.AddItem("hello", 0);
        c.SetSelection(0);
        c.UpdateScreenPos();
        EXPECT_EQ(DrawOf(&c).size(), k.drawn) << k.font;
    }
}

} // namespace

namespace
{

// A window file may place a box and its button at the int32 range's ends: what lies past them
// is off the screen, and nothing wraps round to the other end.
TEST_F(UIComboBoxTest, PlacesAtTheRangesEndsAreComparedWithoutWrapping)
{
    ComboBoxCtrl* c = AddCombo(5);
    c->m_ButtonSize = {16, 10};
    c->m_ButtonOffset = {INT32_MAX, 0};
    c->LayoutButton();
    ASSERT_EQ(c->m_ButtonPos.x, INT32_MAX);
    Input(c, 50, 40, 0);
    EXPECT_EQ(c->m_ButtonState, ComboBoxCtrl::BUTTON_NORMAL) << "the button lies past the range";

    // A box at the range's bottom end: its list would reach past it.
    c->m_ButtonOffset = {0, 0};
    c->LayoutButton();
    c->m_ScreenPos = {20, INT32_MAX - 30};
    Input(c, 50, INT32_MAX - 20, IE_LBUTTONDOWN);
    Input(c, 50, INT32_MAX - 20, IE_LBUTTONUP);
    ASSERT_TRUE(c->IsDropped());
    Input(c, 60, INT32_MAX, 0); // seven below the list's top: the first item
    EXPECT_EQ(c->m_HotItem, 0);
    m_Server->BeginFrame();
    m_UI->BeginScene();
    c->m_dwFlags |= W_DEFERDRAW;
    c->SetSelection(1);
    c->Draw(m_UI);
    m_UI->EndScene(false);
    m_Server->EndFrame();
    c->m_dwFlags &= ~W_DEFERDRAW;
    Input(c, 60, INT32_MAX, 0, 1);
    EXPECT_FALSE(c->IsDropped());
}

} // namespace
