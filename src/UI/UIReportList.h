// The report list: a table of rows and cells, each cell a text or a sprite, with optional grid
// lines, separator rows ("$sep" in a row's first cell), a highlighted selected row and pixel
// scrolling through a sibling scroll bar ("ScrollID"). Rows keep the order they were added in.
// Drawing can be left to the listener cell by cell; clicks select rows and report cells, and a
// cell's sprite can be dragged. Only the visible rows are visited by drawing and hit tests.
#pragma once

#include "Core/Array.h"
#include "Core/BufString.h"
#include "UI/UIControls.h"

namespace Vesk::ui
{

class ScrollBarCtrl;

// Report-list commands and events.
enum : uint32_t
{
    RLC_SCROLLED = 102, // the linked scroll bar's vertical notification
    RLC_ADD_ROW = 6501,
    RLC_CLEAR_ROWS = 6502,
    RLE_SELCHANGED = 6503,
    RLC_SELECT_ROW = 6506,
    RLC_REMOVE_ROW = 6507,
    RLE_DBLCLICK = 6508,
    RLE_CLICK = 6509,
    RLE_DRAGQUERY = 6510,
    RLE_DRAGHOTSPOT = 6511,
};

// Style flags (SetStyle).
enum : uint8_t
{
    RLS_HGRID = 0x01,
    RLS_VGRID = 0x02,
    RLS_SELSPRITES = 0x04,    // the selected row's sprites are not dimmed
    RLS_OWNERSPRITES = 0x08,  // the listener draws cell sprites
    RLS_OWNERTEXT = 0x10,     // the listener draws cell texts
    RLS_OWNERBACK = 0x20,     // the listener draws every visible cell's background
    RLS_CLICKSELECTED = 0x40, // a left click on the selected row reports its cell
    RLS_CLIPCELLS = 0x80,     // each text cell is clipped to its own rectangle
};

// Column flags.
enum : int32_t
{
    RLCOL_RIGHT = 0x2,
    RLCOL_HCENTER = 0x8,
    RLCOL_VCENTER = 0x10, // sprites only
};

// The kinds of IWindowListener::OnDrawItem for a report list; cell = column * 65536 + row.
enum : uint32_t
{
    RLD_SPRITE = 8,
    RLD_TEXT = 16,
    RLD_BACKGROUND = 32,
};

struct ReportColumn
{
    int32_t m_Width = 0;
    int32_t m_Flags = 0;
    int32_t m_SpriteMargin = 0; // free above and below a cell's sprite
    float m_SpriteScale = 1.0f; // multiplies the fitted sprite size
};

// The record of RLD_BACKGROUND (text null) and RLD_TEXT.
struct ReportCellDraw
{
    int32_t m_X, m_Y, m_Width, m_Height;
    int32_t m_TextX, m_TextY;
    const char* m_Text;
    uint32_t m_Color;
};

// The record of RLD_SPRITE.
struct ReportSpriteDraw
{
    int32_t m_Width, m_Height;
    uint32_t m_Color;
    int32_t m_X, m_Y;
    Sprite* m_Sprite;
};

class ReportListCtrl : public Window, public FontScaled
{
public:
    static constexpr int32_t kDefaultRowHeight = 16;
    static constexpr uint32_t kDefaultSelectionColor = 0x80000000u;

    struct Row
    {
        uint32_t m_Color = 0;
        BufString<32, 0> m_Text;
        Sprite* m_Sprite = nullptr; // counted
    };

    ReportListCtrl();
    ~ReportListCtrl() override;
    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_REPORTLIST; }
    void SetFontScale(bool enable, float screenWidth, float screenHeight) override;
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    bool Command(uint32_t code, intptr_t p1, intptr_t p2) override;
    Window* CreateReference() override;
    Sprite* GetDragSprite(int32_t mouseX, int32_t mouseY, int32_t& width, int32_t& height,
                          int32_t& offset) override;

    // Rows. AddRow gives the new row's index, or -1 without columns.
    int32_t AddRow(const char* text, uint32_t color);
    void ClearRows();
    // A row outside the rows changes nothing.
    void RemoveRow(int32_t row);
    int32_t GetNumRows() const { return m_NumColumns > 0 ? m_Cells.Size() / m_NumColumns : 0; }
    const char* GetCellText(int32_t row, int32_t column) const;
    // 0 takes the font's line height.
    void SetRowHeight(int32_t height);
    int32_t GetRowHeight() const { return m_RowHeight; }
    void SelectRow(int32_t row);
    int32_t GetSelectedRow() const { return m_SelectedRow; }

    // What the window file does not set.
    // Replaces the columns; the rows are cleared when the count changes.
    void SetColumns(const ReportColumn* columns, int32_t count);
    int32_t GetNumColumns() const { return m_NumColumns; }
    const ReportColumn* GetColumn(int32_t column) const;
    // False for a cell outside the rows and columns.
    bool SetCellText(int32_t row, int32_t column, const char* text);
    bool SetCellColor(int32_t row, int32_t column, uint32_t color);
    // The cell takes a reference to the sprite (null clears it).
    bool SetCellSprite(int32_t row, int32_t column, Sprite* sprite);
    Sprite* GetCellSprite(int32_t row, int32_t column) const;
    void SetStyle(uint8_t style) { m_Style = style; }
    uint8_t GetStyle() const { return m_Style; }
    void SetSelectionColor(uint32_t color) { m_SelectionColor = color; }
    void SetSelectionInsets(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        m_SelectionInsets = {left, top, right, bottom};
    }
    void SetSkinInsets(int32_t x, int32_t y)
    {
        m_SkinInsetX = x;
        m_SkinInsetY = y;
    }
    // Thickness as a fraction of the row height; start and end as fractions of the width.
    void SetSeparator(float thickness, float start, float end)
    {
        m_SepThickness = thickness;
        m_SepStart = start;
        m_SepEnd = end;
    }
    void SetScrollBar(ScrollBarCtrl* bar);
    ScrollBarCtrl* GetScrollBar() const { return m_ScrollBar; }

    // The scroll state.
    int32_t GetScrollPos() const { return m_ScrollPos; }
    int32_t GetMaxScroll() const { return m_MaxScroll; }
    int32_t GetFirstRow() const { return m_FirstRow; }
    int32_t GetEndRow() const { return m_EndRow; }
    int32_t GetFirstRowOffset() const { return m_FirstRowOffset; }
    void UpdateScrollBar();
    void UpdateVisibleRows();

    int32_t m_ScrollID = 0;

private:
    bool ValidCell(int32_t row, int32_t column) const
    {
        return row >= 0 && column >= 0 && column < m_NumColumns && row < GetNumRows();
    }
    Row& Cell(int32_t row, int32_t column) { return m_Cells[row * m_NumColumns + column]; }
    const Row& Cell(int32_t row, int32_t column) const { return m_Cells[row * m_NumColumns + column]; }
    void ReleaseSprites();
    bool InHitArea(int32_t x, int32_t y) const;
    // The row under a screen y (may be past the rows), and the column under a screen x (-1 for none).
    int32_t RowAt(int32_t y) const;
    int32_t ColumnAt(int32_t x) const;
    int32_t ColumnLeft(int32_t column) const;
    void SpriteSize(const ReportColumn& column, const Sprite& sprite, int32_t& width, int32_t& height) const;
    void PlaceSprite(const ReportColumn& column, int32_t width, int32_t height, int32_t& dx,
                     int32_t& dy) const;
    void LinkScrollBar();
    void PlayClick();

    ScrollBarCtrl* m_ScrollBar = nullptr;
    Array<ReportColumn> m_Columns{4};
    int32_t m_NumColumns = 0;
    int32_t m_RowHeight = kDefaultRowHeight;
    int32_t m_MaxScroll = 0;
    int32_t m_ScrollPos = 0;
    int32_t m_FirstRowOffset = 0;
    int32_t m_FirstRow = 0;
    int32_t m_EndRow = 0;
    int32_t m_SkinInsetX = 0;
    int32_t m_SkinInsetY = 0;
    Array<Row> m_Cells{64};
    int32_t m_SelectedRow = -1;
    uint32_t m_SelectionColor = kDefaultSelectionColor;
    WindowRect m_SelectionInsets = {0, 0, 0, 0};
    uint8_t m_Style = 0;
    float m_SepThickness = 0.0625f;
    float m_SepStart = 0.0f;
    float m_SepEnd = 1.0f;
    int32_t m_DragRow = -1;
    int32_t m_DragColumn = -1;
};

} // namespace Vesk::ui
