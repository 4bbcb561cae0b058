// The report list: rows scrolled by the linked scroll bar, selection by the mouse with its
// events and the separator rule, row removal, the row-height floor, and what drawing writes.
#include "UITestSupport.h"

#include "Core/VScript.h"
#include "Platform/gpu/tests/ReferenceImage.h"
#include "UI/UIReportList.h"
#include "UI/UIScrollBar.h"

#include <memory>
#include <string>

using namespace UITest;
using Vesk::VScriptSave::Block;

namespace
{

struct Got
{
    uint32_t code;
    intptr_t p1, p2;
    bool operator==(const Got& o) const { return code == o.code && p1 == o.p1 && p2 == o.p2; }
};

class Listener : public IWindowListener
{
public:
    bool WantsInput() override { return false; }
    bool OnInput(Window*, InputInfo*) override { return false; }
    int32_t OnEvent(WindowEvent* e) override
    {
        if (e->m_Code == RLE_DRAGQUERY && dragRow >= -1)
            *reinterpret_cast<int32_t*>(e->m_Param1) = dragRow;
        if (e->m_Code == RLE_DRAGHOTSPOT)
            *reinterpret_cast<int32_t*>(e->m_Param1) += hotspotShift;
        got.push_back({e->m_Code, e->m_Param1, e->m_Param2});
        return 0;
    }
    void OnDrawItem(Server*, Window*, uint32_t cell, uint32_t kind, void* record) override
    {
        items.push_back({kind, cell});
        if (kind == RLD_TEXT)
            texts.push_back(*static_cast<ReportCellDraw*>(record));
        if (kind == RLD_SPRITE)
            sprites.push_back(*static_cast<ReportSpriteDraw*>(record));
    }
    std::vector<Got> got;
    std::vector<std::pair<uint32_t, uint32_t>> items;
    std::vector<ReportCellDraw> texts;
    std::vector<ReportSpriteDraw> sprites;
    int32_t dragRow = -2; // -2: the query is left alone
    int32_t hotspotShift = 0;
};

void Ints(Block* b, const char* key, std::initializer_list<int32_t> values)
{
    auto* k = b->NewKey(key);
    for (int32_t v : values)
        k->AddInt(v);
}

int g_Clicks = 0;
void CountClick(uint32_t)
{
    ++g_Clicks;
}

const ReportColumn kColumns[3] = {
    {40, 0, 0, 1.0f}, {60, RLCOL_RIGHT, 2, 1.0f}, {50, RLCOL_HCENTER | RLCOL_VCENTER, 2, 0.5f}};

class UIReportListTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_TRUE(Start());
        ASSERT_TRUE(LoadGridFont(10, 9));
        m_Parent = m_UI->NewWindowRect(0, 0, 400, 300);
        m_Parent->m_CaptionRect = {0, 0, 0, 0};
        g_Clicks = 0;
        m_Sounds.Click = 7;
        m_Sounds.SoundPlayer = CountClick;
    }
    // A list at (20, 30) of the given height, 150 wide, with three columns and rows "r0".. of
    // height 16; the listener and the sounds attached.
    ReportListCtrl* AddList(int32_t rows, int32_t height = 200)
    {
        const WindowRect place = {20, 30, 170, 30 + height};
        auto* l = static_cast<ReportListCtrl*>(m_Parent->AddControl("ReportList", &place));
        EXPECT_NE(l, nullptr);
        l->SetColumns(kColumns, 3);
        for (int32_t i = 0; i < rows; ++i)
            l->AddRow(("r" + std::to_string(i)).c_str(), 0xFF00FF00u);
        l->SetListener(&m_Listener);
        l->m_Sounds = &m_Sounds;
        m_Parent->UpdateScreenPos();
        return l;
    }
    void Click(ReportListCtrl* l, int32_t x, int32_t y, uint32_t extra = 0)
    {
        InputInfo in = {x, y, 0, 0, 0, IE_LBUTTONDOWN | extra};
        l->OnInput(&in, m_UI);
    }

    Window* m_Parent = nullptr;
    Listener m_Listener;
    WindowSounds m_Sounds = {};
};

TEST_F(UIReportListTest, TheLinkedScrollBarScrollsByPixelsOverTheVisibleRows)
{
    // The window file links the list to its sibling bar by id.
    Block root{Block::Root{}};
    Block* bar = root.NewBlock("control", "ScrollBar");
    bar->NewKey("UniqueID")->AddInt(7);
    Ints(bar, "position", {180, 30});
    Ints(bar, "size", {12, 200});
    Block* list = root.NewBlock("control", "ReportList");
    list->NewKey("UniqueID")->AddInt(8);
    list->NewKey("ScrollID")->AddInt(7);
    Ints(list, "position", {20, 30});
    Ints(list, "size", {150, 200});
    const std::string bytes = uiwriters::VScriptBytes(root);
    RenderTest::WriteFuzzSeed("ui_window", "reportlist.veskvs", bytes);
    VScript script;
    ASSERT_NE(script.Load(bytes.data() + 4, uint32_t(bytes.size() - 4), "reportlist"), nullptr);
    ASSERT_TRUE(m_Parent->Load(script.GetRootBlock()));
    auto* l = static_cast<ReportListCtrl*>(m_Parent->FindChildById(8));
    auto* sb = static_cast<ScrollBarCtrl*>(m_Parent->FindChildById(7));
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->GetClassKind(), UI_REPORTLIST);
    EXPECT_EQ(l->m_ScrollID, 7);
    const ReportColumn one = {150, 0, 0, 1.0f};
    l->SetColumns(&one, 1);
    for (int32_t i = 0; i < 100; ++i)
        l->AddRow("row", 0xFFFFFFFFu);
    EXPECT_EQ(l->GetScrollBar(), nullptr);
    m_UI->ProcessInput(); // the first input pass finds the bar
    EXPECT_EQ(l->m_ScrollID, 0);
    ASSERT_EQ(l->GetScrollBar(), sb);
    EXPECT_EQ(sb->m_pTarget, l);
    EXPECT_EQ(l->GetMaxScroll(), 1400);
    EXPECT_EQ(sb->m_ScrollerRange.y, 1400);
    EXPECT_EQ(sb->m_PageStep, 200);
    EXPECT_EQ(sb->m_LineStep, 4);
    EXPECT_FALSE(sb->m_dwFlags & W_HIDDEN);

    const struct
    {
        int32_t pos, scroll, first, offset, end;
    } cases[] = {
        {40, 40, 2, 8, 16},       {0, 0, 0, 0, 14},  {1400, 1400, 87, 8, 100},
        {5000, 1400, 87, 8, 100}, {-5, 0, 0, 0, 14},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pos);
        l->Command(RLC_SCROLLED, c.pos, 0);
        EXPECT_EQ(l->GetScrollPos(), c.scroll);
        EXPECT_EQ(l->GetFirstRow(), c.first);
        EXPECT_EQ(l->GetFirstRowOffset(), c.offset);
        EXPECT_EQ(l->GetEndRow(), c.end);
    }
    // The bar's own steps reach the list as its command.
    sb->Command(SBC_SET_POS, 36, 0);
    sb->Command(SBC_LINE_DOWN, 0, 0);
    EXPECT_EQ(l->GetScrollPos(), 40);
    EXPECT_EQ(l->GetFirstRow(), 2);
    // Scrolled, the first drawn row (2) starts its 8 hidden pixels above the control.
    l->SetListener(&m_Listener);
    l->SetStyle(RLS_OWNERTEXT);
    DrawOf(l);
    ASSERT_GE(m_Listener.texts.size(), 2u);
    EXPECT_EQ(m_Listener.texts[0].m_Y, 30 - 8);
    EXPECT_EQ(m_Listener.texts[1].m_Y, 30 - 8 + 16);
    l->SetStyle(0);
    l->SetListener(nullptr);
    // A selection scrolled out of view, above or below, is not drawn; one in view is.
    l->m_dwTextColor = 0xFFFFFFFFu;
    for (const auto& [row, drawn] :
         {std::pair{1, false}, std::pair{2, true}, std::pair{15, true}, std::pair{16, false}})
    {
        l->SelectRow(row);
        int n = 0;
        for (const UIVertex& x : DrawOf(l))
            n += x.color == 0x80000000u ? 1 : 0;
        EXPECT_EQ(n > 0, drawn) << row;
    }

    // Rows that fit hide the bar; none leave it at 0.
    l->Command(RLC_CLEAR_ROWS, 0, 0);
    EXPECT_EQ(l->GetMaxScroll(), 0);
    EXPECT_TRUE(sb->m_dwFlags & W_HIDDEN);
    for (int32_t i = 0; i < 12; ++i)
        l->Command(RLC_ADD_ROW, reinterpret_cast<intptr_t>("row"), 0xFFFFFFFF);
    EXPECT_EQ(l->GetNumRows(), 12);
    EXPECT_EQ(l->GetMaxScroll(), 0);
    EXPECT_EQ(l->GetEndRow(), 12);
    EXPECT_TRUE(sb->m_dwFlags & W_HIDDEN);
    l->Command(RLC_ADD_ROW, 0, 0);
    EXPECT_EQ(l->GetMaxScroll(), 8);
    EXPECT_FALSE(sb->m_dwFlags & W_HIDDEN);
}

TEST_F(UIReportListTest, ClicksSelectRowsAndReportTheirCells)
{
    ReportListCtrl* l = AddList(10);
    l->SetCellText(3, 0, "$sep");
    // Rows start at y 30: row n is under y - 30 in [16n, 16n + 16); columns at x 20, 60, 120.
    const struct
    {
        const char* what;
        int32_t x, y;
        uint32_t extra;
        uint8_t style;
        int32_t selected;
        std::vector<Got> got;
        int clicks;
    } cases[] = {
        {"a row", 30, 50, 0, 0, 1, {{RLE_SELCHANGED, -1, 1}}, 1},
        {"the same row again", 30, 50, 0, 0, 1, {}, 0},
        {"a separator", 30, 30 + 3 * 16 + 5, 0, 0, 1, {}, 0},
        {"a double click on it in the second column", 61, 50, IE_DBLCLICK, 0, 1, {{RLE_DBLCLICK, 1, 1}}, 0},
        {"a double click elsewhere", 30, 70, IE_DBLCLICK, 0, 2, {{RLE_SELCHANGED, 1, 2}}, 1},
        {"a click on the selected row with the style",
         125,
         70,
         0,
         RLS_CLICKSELECTED,
         2,
         {{RLE_CLICK, 2, 2}},
         1},
        {"the top edge pixel", 30, 30, 0, 0, 2, {}, 0},
        {"the left edge pixel", 20, 50, 0, 0, 2, {}, 0},
        {"the bottom edge pixel, past the rows", 30, 230, 0, 0, 2, {}, 0},
        {"the last row at the right edge pixel", 170, 30 + 159, 0, 0, 9, {{RLE_SELCHANGED, 2, 9}}, 1},
        {"the first row", 30, 31, 0, 0, 0, {{RLE_SELCHANGED, 9, 0}}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Listener.got.clear();
        g_Clicks = 0;
        l->SetStyle(c.style);
        Click(l, c.x, c.y, c.extra);
        EXPECT_EQ(l->GetSelectedRow(), c.selected);
        EXPECT_EQ(m_Listener.got, c.got);
        EXPECT_EQ(g_Clicks, c.clicks);
    }
    // A press elsewhere, a release and the right button select nothing.
    InputInfo up = {30, 100, 0, 0, 0, IE_LBUTTONUP | IE_RBUTTONDOWN};
    l->OnInput(&up, m_UI);
    EXPECT_EQ(l->GetSelectedRow(), 0);
    // Selecting by command sends nothing; a row past the rows is refused, a negative one deselects.
    m_Listener.got.clear();
    l->Command(RLC_SELECT_ROW, 4, 0);
    EXPECT_EQ(l->GetSelectedRow(), 4);
    l->Command(RLC_SELECT_ROW, 10, 0);
    EXPECT_EQ(l->GetSelectedRow(), 4);
    l->Command(RLC_SELECT_ROW, -3, 0);
    EXPECT_EQ(l->GetSelectedRow(), -1);
    EXPECT_TRUE(m_Listener.got.empty());
    // A dirty rectangle below the box takes clicks too, its bottom edge included: 20 rows reach
    // down past it.
    ReportListCtrl* tall = AddList(20);
    tall->SetNumDirtyRects(1);
    tall->GetDirtyRects()[0] = {0, 200, 150, 220};
    Click(tall, 30, 30 + 220);
    EXPECT_EQ(tall->GetSelectedRow(), 13);
    Click(tall, 30, 30 + 221);
    EXPECT_EQ(tall->GetSelectedRow(), 13);
}

TEST_F(UIReportListTest, RemovingRowsKeepsOrDropsTheSelection)
{
    ReportListCtrl* l = AddList(4);
    Sprite* sprite = new Sprite();
    ASSERT_TRUE(l->SetCellSprite(3, 2, sprite));
    EXPECT_EQ(sprite->GetRefCount(), 1); // the count holds the references beyond the first
    EXPECT_FALSE(l->SetCellSprite(4, 0, sprite));
    EXPECT_FALSE(l->SetCellText(0, 3, "x"));

    l->SelectRow(2);
    l->RemoveRow(0); // a selection after the row keeps its index, now the next row's
    EXPECT_EQ(l->GetNumRows(), 3);
    EXPECT_EQ(l->GetSelectedRow(), 2);
    EXPECT_STREQ(l->GetCellText(2, 0), "r3");
    EXPECT_STREQ(l->GetCellText(0, 0), "r1");
    {
        RenderTest::LogLines log;
        for (int32_t bad : {-1, 3, 1000})
            l->Command(RLC_REMOVE_ROW, bad, 0);
        EXPECT_EQ(log.Count("rowIndex >= 0 && rowIndex < GetNumRows()"), 3);
    }
    EXPECT_EQ(l->GetNumRows(), 3);
    EXPECT_EQ(l->GetSelectedRow(), 2);
    l->RemoveRow(2); // the selected last row, with its sprite
    EXPECT_EQ(l->GetSelectedRow(), -1);
    EXPECT_EQ(sprite->GetRefCount(), 0);
    EXPECT_STREQ(l->GetCellText(2, 0), "");
    EXPECT_STREQ(l->GetCellText(-1, 0), "");
    sprite->Release();

    // Without columns nothing is added or removed.
    l->SetColumns(nullptr, 0);
    EXPECT_EQ(l->GetNumRows(), 0);
    EXPECT_EQ(l->AddRow("x", 0), -1);
    l->RemoveRow(0);
    EXPECT_EQ(l->GetEndRow(), 0);
}

TEST_F(UIReportListTest, ARowHeightOfNothingTakesTheFontsAndNeverFallsBelowOne)
{
    ReportListCtrl* l = AddList(30, 100);
    l->SetRowHeight(0);
    EXPECT_EQ(l->GetRowHeight(), 10);
    EXPECT_EQ(l->GetEndRow(), 12);
    RenderTest::LogLines log;
    l->SetRowHeight(-4);
    EXPECT_EQ(l->GetRowHeight(), 1);
    EXPECT_TRUE(log.Has("WARNING: Report list row height -4 raised to 1"));
    EXPECT_EQ(l->GetEndRow(), 30);
    Click(l, 30, 35); // the sixth row of height 1
    EXPECT_EQ(l->GetSelectedRow(), 5);
    // A reference takes its row height from its font.
    l->m_ScrollID = 5;
    std::unique_ptr<Window> ref(l->CreateReference());
    EXPECT_EQ(static_cast<ReportListCtrl*>(ref.get())->GetRowHeight(), 10);
    EXPECT_EQ(static_cast<ReportListCtrl*>(ref.get())->m_ScrollID, 5);
    EXPECT_EQ(static_cast<ReportListCtrl*>(ref.get())->GetNumColumns(), 0);
}

TEST_F(UIReportListTest, DrawingSeparatorsSelectionAndTheListenersCells)
{
    ReportListCtrl* l = AddList(20, 64);
    l->m_dwTextColor = 0xC0FFFFFFu; // A = 0xC0
    l->SetCellText(1, 0, "$sep");
    l->SetCellColor(1, 0, 0x12345678u);
    l->SetRowHeight(32);
    l->SelectRow(0);
    l->SetSelectionInsets(-2, 1, 3, -1);
    l->SetSeparator(0.25f, 0.5f, 1.0f);
    l->SetCellText(0, 2, "ab"); // 18 wide, centred in 50
    std::vector<UIVertex> v = DrawOf(l);
    auto findColor = [&](uint32_t color) -> const UIVertex*
    {
        for (const UIVertex& x : v)
            if (x.color == color)
                return &x;
        return nullptr;
    };
    // The batch writes pixel edges half a pixel up and left.
    auto extent = [&](uint32_t color, float& l0, float& t0, float& r0, float& b0)
    {
        l0 = t0 = 1e9f;
        r0 = b0 = -1e9f;
        for (const UIVertex& x : v)
            if (x.color == color)
                l0 = std::min(l0, x.x + 0.5f), t0 = std::min(t0, x.y + 0.5f), r0 = std::max(r0, x.x + 0.5f),
                b0 = std::max(b0, x.y + 0.5f);
    };
    // Selection: the row moved by the insets, at alpha 0xC0 × 0x80 / 255.
    const uint32_t selection = 0x60000000u;
    ASSERT_NE(findColor(selection), nullptr);
    float a, b, c, d;
    extent(selection, a, b, c, d);
    EXPECT_FLOAT_EQ(a, 18.0f);
    EXPECT_FLOAT_EQ(b, 31.0f);
    EXPECT_FLOAT_EQ(c, 173.0f);
    EXPECT_FLOAT_EQ(d, 61.0f);
    // Separator: 32 × 0.25 thick, centred in row 1, over the right half, in the cell's RGB at A.
    const uint32_t sep = 0xC0345678u;
    ASSERT_NE(findColor(sep), nullptr);
    extent(sep, a, b, c, d);
    EXPECT_FLOAT_EQ(a, 95.0f);
    EXPECT_FLOAT_EQ(c, 170.0f);
    EXPECT_FLOAT_EQ(b, 62.0f + 12.0f);
    EXPECT_FLOAT_EQ(d, 62.0f + 20.0f);
    // Text of the first row in the cell's RGB at A.
    extent(0xC000FF00u, a, b, c, d);
    EXPECT_FLOAT_EQ(a, 21.0f); // the grid font's glyphs start a pixel right of the pen

    // The listener draws backgrounds, then the texts, of the visible rows only: 64 high shows
    // rows 0 to 3 (64 / 32 + 2).
    l->SetStyle(RLS_OWNERTEXT | RLS_OWNERBACK);
    m_Listener.items.clear();
    v = DrawOf(l);
    ASSERT_EQ(m_Listener.items.size(), 4u * 3u * 2u);
    EXPECT_EQ(m_Listener.items[0], (std::pair<uint32_t, uint32_t>{RLD_BACKGROUND, 0}));
    EXPECT_EQ(m_Listener.items[11], (std::pair<uint32_t, uint32_t>{RLD_BACKGROUND, 2 * 65536 + 3}));
    EXPECT_EQ(m_Listener.items[12], (std::pair<uint32_t, uint32_t>{RLD_TEXT, 0}));
    EXPECT_EQ(m_Listener.items[13], (std::pair<uint32_t, uint32_t>{RLD_TEXT, 65536}));
    EXPECT_EQ(m_Listener.items[15], (std::pair<uint32_t, uint32_t>{RLD_TEXT, 1}));
    EXPECT_EQ(m_Listener.items[23], (std::pair<uint32_t, uint32_t>{RLD_TEXT, 2 * 65536 + 3}));
    const ReportCellDraw& right = m_Listener.texts[1];
    EXPECT_EQ(right.m_X, 60);
    EXPECT_EQ(right.m_Y, 30);
    EXPECT_EQ(right.m_Width, 60);
    EXPECT_EQ(right.m_Height, 32);
    EXPECT_EQ(right.m_TextX, 60 + 60); // an empty text is right-aligned by the whole column
    EXPECT_EQ(right.m_TextY, 30 + 11); // centred: (32 - 10) / 2
    EXPECT_EQ(m_Listener.texts[0].m_Color, 0xC000FF00u);
    EXPECT_EQ(m_Listener.texts[2].m_TextX, 120 + 16);
    EXPECT_EQ(findColor(sep), nullptr); // the listener also draws separators
}

TEST_F(UIReportListTest, CellSpritesAreFittedPlacedDimmedAndDragged)
{
    ReportListCtrl* l = AddList(6, 96);
    Sprite* sprite = new Sprite();
    sprite->m_Width = 32;
    sprite->m_Height = 16;
    Sprite* flat = new Sprite(); // no height: nothing to fit
    flat->m_Width = 8;
    l->SetCellSprite(1, 1, sprite);
    l->SetCellSprite(2, 2, sprite);
    l->SetCellSprite(3, 2, flat);
    l->SelectRow(2);
    l->SetStyle(RLS_OWNERSPRITES);
    l->SetCellColor(1, 1, 0x80FFFFFFu);
    DrawOf(l);
    ASSERT_EQ(m_Listener.sprites.size(), 3u);
    // Column 1: margin 2 leaves 12; 12 × 32 / 16 = 24 wide; right-aligned in 60.
    const ReportSpriteDraw& a = m_Listener.sprites[0];
    EXPECT_EQ(a.m_Width, 24);
    EXPECT_EQ(a.m_Height, 12);
    EXPECT_EQ(a.m_X, 60 + 36);
    EXPECT_EQ(a.m_Y, 30 + 16);
    EXPECT_EQ(a.m_Color, 0x80FFFFFFu);
    // Column 2 at half scale, centred both ways; the selected row dims it by the selection's alpha.
    const ReportSpriteDraw& b = m_Listener.sprites[1];
    EXPECT_EQ(b.m_Width, 12);
    EXPECT_EQ(b.m_Height, 6);
    EXPECT_EQ(b.m_X, 120 + 19);
    EXPECT_EQ(b.m_Y, 30 + 32 + 5);
    EXPECT_EQ(b.m_Color, 0x7FFFFFFFu);
    EXPECT_EQ(m_Listener.sprites[2].m_Width, 0);
    l->SetStyle(RLS_OWNERSPRITES | RLS_SELSPRITES);
    m_Listener.sprites.clear();
    DrawOf(l);
    EXPECT_EQ(m_Listener.sprites[1].m_Color, 0xFFFFFFFFu);

    // Dragging the first sprite: the hotspot is its corner less the pointer, row and column
    // remembered; the listener may move the hotspot or name another row.
    int32_t w = 0, h = 0, offset = 0;
    EXPECT_EQ(l->GetDragSprite(100, 50, w, h, offset), sprite);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(int16_t(offset & 0xFFFF), 96 - 100);
    EXPECT_EQ(int16_t(uint32_t(offset) >> 16), 46 - 50);
    m_Listener.hotspotShift = 3;
    EXPECT_EQ(l->GetDragSprite(100, 50, w, h, offset), sprite);
    EXPECT_EQ(int16_t(offset & 0xFFFF), 96 - 100 + 3);
    EXPECT_EQ(l->GetDragSprite(30, 50, w, h, offset), nullptr); // a cell without a sprite
    m_Listener.dragRow = 2;
    EXPECT_EQ(l->GetDragSprite(125, 50, w, h, offset), sprite);
    m_Listener.dragRow = 6;
    EXPECT_EQ(l->GetDragSprite(125, 50, w, h, offset), nullptr);
    // Without a listener, a pointer below the last row finds no cell.
    l->SetListener(nullptr);
    l->RemoveRow(5);
    l->RemoveRow(4);
    l->SetCellSprite(3, 2, sprite);
    EXPECT_EQ(l->GetDragSprite(125, 30 + 4 * 16 + 2, w, h, offset), nullptr);
    EXPECT_EQ(l->GetDragSprite(125, 30 + 3 * 16 + 2, w, h, offset), sprite);
    EXPECT_EQ(sprite->GetRefCount(), 3);
    l->ClearRows();
    EXPECT_EQ(sprite->GetRefCount(), 0);
    sprite->Release();
    flat->Release();
}

} // namespace

namespace
{

TEST_F(UIReportListTest, AListWithGridSelectionSeparatorAndSpritesDrawsItsReferenceImage)
{
    constexpr uint32_t kW = 1024, kH = 768, kCut = 200; // the picture is the top-left corner
    Sprite icon;
    icon.BeginSprite("textures:checker.tga", 32, 16, 1);
    icon.SetSubSprite(0, nullptr, nullptr);
    const WindowRect barPlace = {172, 30, 184, 130};
    auto* bar = static_cast<ScrollBarCtrl*>(m_Parent->AddControl("ScrollBar", &barPlace));
    ASSERT_NE(bar, nullptr);
    bar->SetThumbSize(12, 24, false);
    bar->m_dwWindowColor = 0xFFC0C0C0u;
    ReportListCtrl* l = AddList(0, 100);
    l->SetScrollBar(bar);
    l->m_dwWindowColor = 0xFF808080u; // the grid
    l->SetStyle(RLS_HGRID | RLS_VGRID);
    l->SetRowHeight(16);
    l->SetSelectionColor(0xA02060FFu);
    l->SetSelectionInsets(0, 1, 0, 0);
    const uint32_t colors[] = {0xFFFFFFFFu, 0xFFFFD040u, 0xFF60FF60u};
    for (int32_t i = 0; i < 12; ++i)
    {
        l->AddRow(i == 3 ? "$sep" : ("n" + std::to_string(i)).c_str(), colors[i % 3]);
        l->SetCellText(i, 1, std::to_string(i * 7).c_str());
        if (i % 2 == 0)
            l->SetCellSprite(i, 2, &icon);
    }
    l->SetCellColor(3, 0, 0xFFFF4040u);
    l->SelectRow(2);
    l->Command(RLC_SCROLLED, 12, 0);
    bar->Command(SBC_SET_POS, 12, 0);
    m_Parent->m_dwWindowColor = 0xFF283040u;

    const std::vector<uint32_t> pixels =
        DrawFrameInto(kW, kH, 0xFF101418u, [&] { m_UI->DrawWindows(0.016f); }, kCut, kCut);
    GpuTest::ExpectFrameMatchesReferenceIn("src/UI/tests/data", "ui_reportlist", pixels, kCut, kCut);
    l->ClearRows();
}

} // namespace
