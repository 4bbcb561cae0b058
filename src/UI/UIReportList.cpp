// The report list control.
#include "UI/UIReportList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Log.h"
#include "Core/VScript.h"
#include "Platform/Rect.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIScrollBar.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

// As the text of a row's first cell, this turns the row into a separator: Draw paints a bar in
// place of the text and OnInput refuses to select the row.
constexpr const char* kSeparator = "$sep";
constexpr int32_t kScrollLineStep = 4;

// Replaces the alpha and keeps the colour: 0x80FF0000 with 64 becomes 0x40FF0000. Without the
// limit, 256 would shift out of the word and turn opaque into invisible.
uint32_t WithAlpha(uint32_t color, uint32_t alpha)
{
    return (color & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
}

// Points the device's scissor rectangle at a clip (flushing what was drawn under the old one).
void SetScissor(Server* server, const Server::TextClip& c)
{
    server->Flush();
    IDirect3DDevice9* device = server->m_Renderer != nullptr ? server->m_Renderer->GetDevice() : nullptr;
    if (device == nullptr)
        return;
    // A clip whose right or bottom lies before its left or top becomes an empty rectangle, not an
    // inverted one.
    RECT r = {c.left, c.top, std::max(c.left, c.right), std::max(c.top, c.bottom)};
    device->SetScissorRect(&r);
}

// Does not flush, so the caller must flush first, or quads still batched would be drawn under the
// new state.
void EnableScissor(Server* server, bool on)
{
    IDirect3DDevice9* device = server->m_Renderer != nullptr ? server->m_Renderer->GetDevice() : nullptr;
    if (device != nullptr)
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, on ? 1 : 0);
}

} // namespace

ReportListCtrl::ReportListCtrl()
{
    m_FontScaleX = m_FontScaleY = 1.0f;
}

ReportListCtrl::~ReportListCtrl()
{
    m_Columns.Clear();
    ReleaseSprites();
    m_Cells.Clear();
}

// Cells hold counted references as plain pointers, so this must run before the cell array is
// cleared. The pointers are nulled, which makes a second call harmless.
void ReportListCtrl::ReleaseSprites()
{
    for (Row& cell : m_Cells)
        if (cell.m_Sprite != nullptr)
        {
            cell.m_Sprite->Release();
            cell.m_Sprite = nullptr;
        }
}

bool ReportListCtrl::Load(const VScriptBlock* bl)
{
    if (bl != nullptr)
        if (const VScriptKey* k = bl->GetKey("ScrollID"))
        {
            // A key of the wrong type is logged and skipped without failing the load. Only the id
            // is stored here; LinkScrollBar looks the window up on the first input.
            if (k->CheckArgs("i"))
                m_ScrollID = k->GetInt(0);
            else
                LogPrintf("WARNING: Window key 'ScrollID' is not \"i\", ignored");
        }
    return Window::Load(bl);
}

void ReportListCtrl::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    SetScale(*this, enable, screenWidth, screenHeight);
}

Window* ReportListCtrl::CreateReference()
{
    ReportListCtrl* w = new ReportListCtrl();
    RefBaseWindow(w);
    w->m_ScrollID = m_ScrollID;
    // Zero asks for the line height of the font, so the reference derives its row height instead
    // of copying this list's.
    w->SetRowHeight(0);
    return w;
}

// ---- Rows and cells ----

int32_t ReportListCtrl::AddRow(const char* text, uint32_t color)
{
    if (m_NumColumns <= 0)
        return -1;
    // Cells lie in one flat array, row after row: the cell at row r and column c has index r *
    // m_NumColumns + c. With 3 columns and 6 cells present, the new row starts at 6 and the
    // function returns 2.
    const int32_t rowStart = m_Cells.Size();
    VESK_UI_CHECK((rowStart % m_NumColumns) == 0, "(rowStart%m_NumColumns)==0");
    Row cell;
    cell.m_Color = color;
    for (int32_t c = 0; c < m_NumColumns; ++c)
        m_Cells.Add(cell);
    // The text goes into the first cell only, while the colour was given to the whole row.
    if (text != nullptr)
        m_Cells[rowStart].m_Text.Assign(text);
    UpdateScrollBar();
    return rowStart / m_NumColumns;
}

void ReportListCtrl::ClearRows()
{
    ReleaseSprites();
    m_Cells.Clear();
    UpdateScrollBar();
    m_SelectedRow = -1;
}

void ReportListCtrl::RemoveRow(int32_t row)
{
    if (m_NumColumns <= 0)
        return;
    const bool inside = row >= 0 && row < GetNumRows();
    VESK_UI_CHECK(inside, "rowIndex >= 0 && rowIndex < GetNumRows()");
    if (!inside)
        return;
    // Goes from the last column to the first so that a removal does not shift the cells still to
    // be removed: row 1 of 3 columns removes 5, 4, then 3. Each sprite is released before its cell
    // goes.
    for (int32_t c = m_NumColumns - 1; c >= 0; --c)
    {
        const int32_t i = row * m_NumColumns + c;
        if (m_Cells[i].m_Sprite != nullptr)
            m_Cells[i].m_Sprite->Release();
        m_Cells[i].m_Sprite = nullptr;
        m_Cells.Remove(i);
    }
    UpdateScrollBar();
    // The selection is an index and is dropped only when it falls off the end: with row 4 of 5
    // selected, removing a row leaves 4 rows and clears it. No event is sent.
    if (m_SelectedRow >= GetNumRows())
        m_SelectedRow = -1;
}

const char* ReportListCtrl::GetCellText(int32_t row, int32_t column) const
{
    // A cell outside the list reads as an empty string, never as null. The pointer comes from the
    // cell's own text, so use it before the cell is changed or removed.
    return ValidCell(row, column) ? Cell(row, column).m_Text.Get() : "";
}

void ReportListCtrl::SetRowHeight(int32_t height)
{
    // Zero means the font's line height; if no such font is loaded, the present height is kept.
    if (height == 0)
    {
        VESK_UI_CHECK(g_sgUI != nullptr, "g_sgUI");
        const Font* font =
            g_sgUI != nullptr && m_Font < g_sgUI->GetNumFonts() ? g_sgUI->GetFont(m_Font) : nullptr;
        if (font != nullptr)
            height = int32_t(font->m_LineHeight);
        else
            height = m_RowHeight;
    }
    // Rows are found by dividing by their height.
    if (height < 1)
    {
        LogPrintf("WARNING: Report list row height %d raised to 1", height);
        height = 1;
    }
    m_RowHeight = height;
    UpdateScrollBar();
}

void ReportListCtrl::SelectRow(int32_t row)
{
    // A negative row clears the selection and a row past the end leaves it alone. With 3 columns
    // and 6 cells, row 1 passes (3 < 6) and row 2 does not (6 < 6). The 64-bit product cannot
    // overflow for a large row. The listener is not told.
    if (row < 0)
        m_SelectedRow = -1;
    else if (int64_t(row) * m_NumColumns < m_Cells.Size())
        m_SelectedRow = row;
}

void ReportListCtrl::SetColumns(const ReportColumn* columns, int32_t count)
{
    count = columns != nullptr ? std::max(0, count) : 0;
    // The flat cell layout depends on the column count, so a different count drops the rows. The
    // same count keeps them and only replaces widths, flags and the like.
    if (count != m_NumColumns)
        ClearRows();
    m_Columns.Clear();
    for (int32_t i = 0; i < count; ++i)
        m_Columns.Add(columns[i]);
    m_NumColumns = count;
    UpdateScrollBar();
}

const ReportColumn* ReportListCtrl::GetColumn(int32_t column) const
{
    // The pointer leads into the column array, which the next SetColumns refills.
    return column >= 0 && column < m_NumColumns ? &m_Columns[column] : nullptr;
}

bool ReportListCtrl::SetCellText(int32_t row, int32_t column, const char* text)
{
    if (!ValidCell(row, column))
        return false;
    Cell(row, column).m_Text.Assign(text != nullptr ? text : "");
    return true;
}

bool ReportListCtrl::SetCellColor(int32_t row, int32_t column, uint32_t color)
{
    if (!ValidCell(row, column))
        return false;
    Cell(row, column).m_Color = color;
    return true;
}

bool ReportListCtrl::SetCellSprite(int32_t row, int32_t column, Sprite* sprite)
{
    if (!ValidCell(row, column))
        return false;
    Row& cell = Cell(row, column);
    // The new reference is taken before the old one is released. If the cell already holds this
    // sprite and has its last reference, the reverse order would destroy it.
    if (sprite != nullptr)
        sprite->AddRef();
    if (cell.m_Sprite != nullptr)
        cell.m_Sprite->Release();
    cell.m_Sprite = sprite;
    return true;
}

Sprite* ReportListCtrl::GetCellSprite(int32_t row, int32_t column) const
{
    // No reference is added for the caller, who must add one to keep the sprite beyond the cell's
    // own use of it.
    return ValidCell(row, column) ? Cell(row, column).m_Sprite : nullptr;
}

void ReportListCtrl::SetScrollBar(ScrollBarCtrl* bar)
{
    m_ScrollBar = bar;
    // Makes the list the bar's target, the receiver of its scroll commands. A null bar detaches
    // the list, and UpdateScrollBar then puts it back at the top.
    if (bar != nullptr)
        bar->m_pTarget = this;
    UpdateScrollBar();
}

// ---- Scrolling ----

void ReportListCtrl::UpdateScrollBar()
{
    if (m_ScrollBar != nullptr)
    {
        int32_t maximum = 0, position = 0;
        if (m_NumColumns > 0 && m_Cells.Size() > 0)
        {
            // The scroll range is the height of the rows less the height of the view, in pixels:
            // 60 cells in 3 columns at row height 16 make 320, less a view of 100 leaves 220. It
            // is computed in 64 bits, and rows that all fit give 0.
            const int64_t content = int64_t(m_Cells.Size()) * m_RowHeight / m_NumColumns - m_Size.cy;
            maximum = int32_t(std::clamp<int64_t>(content, 0, INT32_MAX));
            // The bar holds the position and the list follows it. After rows were removed it may
            // lie past the new maximum, so UpdateVisibleRows clamps the list's copy.
            position = m_ScrollBar->m_ScrollPos;
        }
        ScrollInfo info = {sizeof(ScrollInfo), 0x17, 0, maximum, int32_t(m_Size.cy), position, 1};
        m_ScrollBar->SetScrollInfo(&info);
        m_ScrollBar->m_LineStep = kScrollLineStep;
        // The bar shows only while there is something to scroll.
        if (maximum > 0)
            m_ScrollBar->m_dwFlags &= ~W_HIDDEN;
        else
            m_ScrollBar->m_dwFlags |= W_HIDDEN;
        m_MaxScroll = maximum;
        m_ScrollPos = position;
    }
    else
        m_ScrollPos = 0;
    UpdateVisibleRows();
}

void ReportListCtrl::UpdateVisibleRows()
{
    // Without columns there are no rows, and the cached range is emptied so that drawing and hit
    // testing find nothing.
    if (m_NumColumns <= 0)
    {
        m_FirstRow = m_EndRow = m_FirstRowOffset = 0;
        return;
    }
    m_ScrollPos = std::max(0, std::min(m_ScrollPos, m_MaxScroll));
    const float h = float(m_RowHeight);
    // Splits the position into whole rows and a pixel rest: 37 at row height 16 is 2.3125, so row
    // 2 comes first and its top 5 pixels are scrolled out.
    const float q = float(m_ScrollPos) / h;
    const float f = std::floor(q);
    m_FirstRow = int32_t(f);
    m_FirstRowOffset = int32_t((q - f) * h);
    // m_EndRow is exclusive. The 2 covers the partly visible rows at top and bottom: a view of 100
    // at height 16 holds 6 whole rows, and starting at row 2 the range ends at 10, or earlier if
    // the rows run out.
    m_EndRow = std::min(int32_t(m_Size.cy) / m_RowHeight + m_FirstRow + 2, GetNumRows());
}

// ---- Commands ----

bool ReportListCtrl::Command(uint32_t code, intptr_t p1, intptr_t p2)
{
    switch (code)
    {
    case RLC_SCROLLED:
        if (m_Cells.Size() > 0)
        {
            // The new position in pixels comes from the command. Only the visible range is
            // recomputed; the bar is not written back to.
            m_ScrollPos = int32_t(p1);
            UpdateVisibleRows();
        }
        break;
    case RLC_ADD_ROW:
        AddRow(reinterpret_cast<const char*>(p1), uint32_t(p2));
        break;
    case RLC_CLEAR_ROWS:
        ClearRows();
        break;
    case RLC_SELECT_ROW:
        SelectRow(int32_t(p1));
        break;
    case RLC_REMOVE_ROW:
        RemoveRow(int32_t(p1));
        break;
    default:
        break;
    }
    // The base class sees each code, including those handled above.
    return Window::Command(code, p1, p2);
}

// ---- Geometry ----

int32_t ReportListCtrl::ColumnLeft(int32_t column) const
{
    // The result is relative to the list's left edge. The column is not checked and must not
    // exceed m_NumColumns; that value itself gives the total width.
    int32_t x = 0;
    for (int32_t c = 0; c < column; ++c)
        x += m_Columns[c].m_Width;
    return x;
}

int32_t ReportListCtrl::ColumnAt(int32_t x) const
{
    int32_t left = m_ScreenPos.x;
    for (int32_t c = 0; c < m_NumColumns; ++c)
    {
        const int32_t w = m_Columns[c].m_Width;
        // The left edge belongs to the column and the right edge to the next: with the list at 10
        // and widths 50 and 30, x of 59 is column 0, 60 is column 1 and 90 is none.
        if (x >= left && x < left + w)
            return c;
        left += w;
    }
    return -1;
}

int32_t ReportListCtrl::RowAt(int32_t y) const
{
    // d is the distance below the top of the first visible row, including its scrolled-out part.
    // With that row 2, an offset of 5 and a point 30 pixels down, d is 35 and height 16 gives row
    // 4.
    const int32_t d = m_FirstRowOffset + y - m_ScreenPos.y;
    // Rounds down for negative distances too: at height 16, -1 and -16 give -1 and -17 gives -2.
    // Plain division would turn -1 into 0 and pick the first row for a point above it. The result
    // may lie outside the rows, so callers check it.
    return m_FirstRow + (d >= 0 ? d / m_RowHeight : -1 - (-1 - d) / m_RowHeight);
}

bool ReportListCtrl::InHitArea(int32_t x, int32_t y) const
{
    const int32_t sx = m_ScreenPos.x, sy = m_ScreenPos.y;
    if (sx < x && x <= sx + m_Size.cx && sy < y && y <= sy + m_Size.cy)
        return true;
    // The extra rectangles are relative to the list's position and widen the area that takes
    // clicks beyond its own bounds.
    for (int32_t i = 0; i < GetNumDirtyRects(); ++i)
    {
        const WindowRect& r = GetDirtyRects()[i];
        if (sx + r.left < x && x <= sx + r.right && sy + r.top < y && y <= sy + r.bottom)
            return true;
    }
    return false;
}

void ReportListCtrl::SpriteSize(const ReportColumn& column, const Sprite& sprite, int32_t& width,
                                int32_t& height) const
{
    // The sprite is fitted to the row less a margin above and below, keeping its proportions. Row
    // height 20 with margin 2 leaves 16, so a sprite of 64 by 32 becomes 32 by 16, and a scale of
    // 0.5 makes that 16 by 8.
    const int32_t available = m_RowHeight - 2 * column.m_SpriteMargin;
    height = TruncToInt(float(available) * column.m_SpriteScale);
    // A sprite of no height has no shape to fit.
    const int64_t fitted = sprite.m_Height > 0 ? int64_t(available) * sprite.m_Width / sprite.m_Height : 0;
    width = TruncToInt(float(fitted) * column.m_SpriteScale);
}

void ReportListCtrl::PlaceSprite(const ReportColumn& column, int32_t width, int32_t height, int32_t& dx,
                                 int32_t& dy) const
{
    dx = dy = 0;
    // A sprite as wide as the column or wider stays at the left edge whatever the flags say.
    // Centring goes before right alignment: 32 in a column of 50 starts at 9.
    if (width < column.m_Width)
    {
        if (column.m_Flags & RLCOL_HCENTER)
            dx = (column.m_Width - width) / 2;
        else if (column.m_Flags & RLCOL_RIGHT)
            dx = column.m_Width - width;
    }
    if ((column.m_Flags & RLCOL_VCENTER) && height < m_RowHeight)
        dy = (m_RowHeight - height) / 2;
}

// ---- Drawing ----

void ReportListCtrl::Draw(Server* server)
{
    if (m_Skin != nullptr)
    {
        // The skin draws to the window's own rectangle, so that is enlarged for the call and put
        // back before anything else uses it. An inset of 4 turns x 10 and width 100 into 6 and
        // 108; the clamp keeps the size within its 16 bits.
        const WindowPoint pos = m_ScreenPos;
        const WindowSize size = m_Size;
        if (m_SkinInsetX != 0 || m_SkinInsetY != 0)
        {
            m_ScreenPos = {pos.x - m_SkinInsetX, pos.y - m_SkinInsetY};
            m_Size = {uint16_t(std::clamp(int32_t(size.cx) + 2 * m_SkinInsetX, 0, 65535)),
                      uint16_t(std::clamp(int32_t(size.cy) + 2 * m_SkinInsetY, 0, 65535))};
        }
        m_Skin->Draw(server, this);
        m_ScreenPos = pos;
        m_Size = size;
    }
    // Leaves before the clip is pushed and the scissor test enabled, so there is nothing to undo.
    if (m_NumColumns <= 0 || m_Font >= server->GetNumFonts())
        return;

    const int32_t sx = m_ScreenPos.x, sy = m_ScreenPos.y, cx = m_Size.cx, cy = m_Size.cy;
    const int32_t rh = m_RowHeight;
    server->Flush();
    server->PushTextClip(sx, sy, sx + cx, sy + cy);
    // Kept because the cells push clips of their own; the selection and the sprite pass return to
    // this one.
    const Server::TextClip clip = server->m_TextClip;
    SetScissor(server, clip);
    EnableScissor(server, true);

    // The alpha of the list's text colour fades the selection, the texts and the sprites together.
    const uint32_t alpha = m_dwTextColor >> 24;
    // The top of the first visible row, which lies above the list when that row is partly scrolled
    // out.
    const int32_t y0 = sy - m_FirstRowOffset;
    VESK_UI_CHECK((m_Cells.Size() % m_NumColumns) == 0, "(nbRows % m_NumColumns) == 0");
    const int32_t first = m_FirstRow, end = std::min(m_EndRow, GetNumRows());
    const int32_t visible = std::max(0, end - first);

    if (m_Style & RLS_HGRID)
        for (int32_t i = 0; i <= visible; ++i)
        {
            const float y = float(y0 + i * rh);
            server->DrawRect(float(sx), y, float(sx + cx), y + 1.0f, m_dwWindowColor);
        }
    if (m_Style & RLS_VGRID)
    {
        const float top = float(y0), bottom = float(y0 + visible * rh);
        int32_t x = sx;
        for (int32_t c = 0; c <= m_NumColumns && x < sx + cx; ++c)
        {
            server->DrawRect(float(x), top, float(x + 1), bottom, m_dwWindowColor);
            // The last pass draws the line right of the final column, and there is no further
            // width to read.
            if (c < m_NumColumns)
                x += m_Columns[c].m_Width;
        }
    }

    if ((m_Style & RLS_OWNERBACK) && m_Listener != nullptr)
        for (int32_t r = first; r < end; ++r)
        {
            int32_t x = sx;
            const int32_t y = y0 + (r - first) * rh;
            for (int32_t c = 0; c < m_NumColumns; ++c)
            {
                ReportCellDraw record = {x, y,       m_Columns[c].m_Width,           rh, x,
                                         y, nullptr, WithAlpha(0xFFFFFFFFu, m_Alpha)};
                // The cell is packed as column * 65536 + row, so column 2, row 5 arrives as
                // 131077. A row must stay below 65536 for the listener to split the two again.
                m_Listener->OnDrawItem(server, this, uint32_t(c) * 65536u + uint32_t(r), RLD_BACKGROUND,
                                       &record);
                x += m_Columns[c].m_Width;
            }
        }

    const uint32_t selectionAlpha = m_SelectionColor >> 24;
    if (m_SelectedRow >= first && m_SelectedRow < end)
    {
        const WindowRect& in = m_SelectionInsets;
        const int32_t top = y0 + (m_SelectedRow - first) * rh;
        // Insets that reach past the sides would be cut off by the list's clip, so the scissor is
        // widened for this one rectangle. Top and bottom stay clipped, so a half-scrolled row does
        // not stick out.
        const bool wider = in.left < 0 || in.right > 0;
        if (wider)
            SetScissor(server, {clip.left + in.left, clip.top, clip.right + in.right, clip.bottom});
        server->DrawRect(float(sx + in.left), float(top + in.top), float(sx + cx + in.right),
                         float(top + rh + in.bottom),
                         WithAlpha(m_SelectionColor, alpha * selectionAlpha / 255u));
        if (wider)
            SetScissor(server, clip);
    }

    const bool scaled = (m_dwFlags & W_FONTSCALE) != 0;
    const Font* font = server->GetFont(m_Font);
    int32_t lineHeight = font != nullptr ? int32_t(font->m_LineHeight) : 0;
    // A scaled font's height is a fraction of the screen: 768 at a scale of 0.02 gives 15 pixels.
    if (scaled)
        lineHeight = TruncToInt(float(server->GetHeight()) * m_FontScaleY);
    bool anySprite = false;
    for (int32_t r = first; r < end; ++r)
    {
        int32_t x = sx;
        const int32_t y = y0 + (r - first) * rh;
        // The step adds the current column's width before c moves on. Being in the loop header, it
        // also runs on the continue for sprite cells; in the body it would be skipped and later
        // cells would shift left.
        for (int32_t c = 0; c < m_NumColumns; x += m_Columns[c].m_Width, ++c)
        {
            const ReportColumn& column = m_Columns[c];
            const Row& cell = Cell(r, c);
            // A cell with a sprite shows no text; it is left to the second pass.
            if (cell.m_Sprite != nullptr)
            {
                anySprite = true;
                continue;
            }
            if (m_Style & RLS_CLIPCELLS)
            {
                server->PushTextClip(x, y, x + column.m_Width, y + rh);
                SetScissor(server, server->m_TextClip);
            }
            const char* text = cell.m_Text.Get();
            int32_t tw = 0, th = 0;
            MeasureText(*this, server, text, tw, th);
            int32_t dx = 0, dy = 0;
            // Text that does not fit starts at the left edge whatever the alignment, so its
            // beginning stays visible.
            if (tw < column.m_Width)
            {
                if (column.m_Flags & RLCOL_HCENTER)
                    dx = (column.m_Width - tw) / 2;
                else if (column.m_Flags & RLCOL_RIGHT)
                    dx = column.m_Width - tw;
            }
            if (lineHeight < rh)
                dy = (rh - lineHeight) / 2;
            const uint32_t color = WithAlpha(cell.m_Color, alpha);
            // The listener takes over the text entirely and also receives separator cells, with
            // their marker as the text.
            if ((m_Style & RLS_OWNERTEXT) && m_Listener != nullptr)
            {
                ReportCellDraw record = {x, y, column.m_Width, rh, x + dx, y + dy, text, color};
                m_Listener->OnDrawItem(server, this, uint32_t(c) * 65536u + uint32_t(r), RLD_TEXT, &record);
            }
            else if (c == 0 && std::strcmp(text, kSeparator) == 0)
            {
                // The bar's ends are fractions of the list's width, not of the first column: 0.1
                // to 0.9 of 200 runs from 20 to 180. The minimum of 1 keeps it visible in low
                // rows.
                const int32_t thickness = std::max(1, TruncToInt(float(rh) * m_SepThickness));
                const float top = float(y + (rh - thickness) / 2);
                server->DrawRect(float(sx) + m_SepStart * float(cx), top, float(sx) + m_SepEnd * float(cx),
                                 top + float(thickness), color);
            }
            else if (scaled)
                server->DrawTextScaled(m_Font, float(x + dx) / float(server->GetWidth()),
                                       float(y + dy) / float(server->GetHeight()), color, text);
            else
                server->DrawText(m_Font, float(x + dx), float(y + dy), color, text);
            // Only the text clip is popped. The device's scissor stays on this cell until the next
            // cell or the sprite pass sets it.
            if (m_Style & RLS_CLIPCELLS)
                server->PopTextClip();
        }
    }
    server->PopTextClip();
    // Draws the remaining text while the scissor test is still on.
    server->Flush();

    if (anySprite)
    {
        if (m_Style & RLS_CLIPCELLS)
            SetScissor(server, clip);
        for (int32_t r = first; r < end; ++r)
        {
            uint32_t rowAlpha = alpha;
            // The sprites are painted over the selection, so in the selected row they are faded by
            // its strength to let it show through: a selection alpha of 128 leaves 127 of 255.
            if (r == m_SelectedRow && !(m_Style & RLS_SELSPRITES))
                rowAlpha = alpha * (255u - selectionAlpha) / 255u;
            int32_t x = sx;
            const int32_t y = y0 + (r - first) * rh;
            for (int32_t c = 0; c < m_NumColumns; x += m_Columns[c].m_Width, ++c)
            {
                const Row& cell = Cell(r, c);
                if (cell.m_Sprite == nullptr)
                    continue;
                const ReportColumn& column = m_Columns[c];
                int32_t w = 0, h = 0, dx = 0, dy = 0;
                SpriteSize(column, *cell.m_Sprite, w, h);
                PlaceSprite(column, w, h, dx, dy);
                // The cell's colour gives a sprite only its alpha; its red, green and blue are not
                // used.
                const uint32_t spriteAlpha = (cell.m_Color >> 24) * rowAlpha / 255u;
                if ((m_Style & RLS_OWNERSPRITES) && m_Listener != nullptr)
                {
                    ReportSpriteDraw record = {w,      h,      WithAlpha(0xFFFFFFFFu, spriteAlpha),
                                               x + dx, y + dy, cell.m_Sprite};
                    m_Listener->OnDrawItem(server, this, uint32_t(c) * 65536u + uint32_t(r), RLD_SPRITE,
                                           &record);
                }
                else
                    server->DrawSprite(*cell.m_Sprite, float(x + dx), float(y + dy), float(x + dx + w),
                                       float(y + dy + h), WithAlpha(0xFFFFFFFFu, spriteAlpha));
            }
        }
    }
    // The last sprites must be drawn before the scissor test goes off, or they would escape the
    // clip.
    server->Flush();
    EnableScissor(server, false);
}

// ---- Input ----

void ReportListCtrl::LinkScrollBar()
{
    if (m_ScrollID == 0)
        return;
    if (m_Parent != nullptr)
    {
        Window* w = m_Parent->FindChildById(m_ScrollID);
        // The id may name any kind of control, so the kind is checked before the cast.
        if (w != nullptr && w->GetClassKind() == UI_SCROLLBAR)
            SetScrollBar(static_cast<ScrollBarCtrl*>(w));
    }
    // Cleared whether or not a bar was found, so the search is made once.
    m_ScrollID = 0;
}

void ReportListCtrl::PlayClick()
{
    if (m_Sounds != nullptr && m_Sounds->SoundPlayer != nullptr)
        m_Sounds->SoundPlayer(m_Sounds->Click);
}

void ReportListCtrl::OnInput(InputInfo* input, Server* server)
{
    if (m_dwFlags & W_HITTEST)
        TrackDrag(input, server);
    LinkScrollBar();
    const int32_t mx = input->m_MouseX, my = input->m_MouseY;
    if (!(input->m_Events & IE_LBUTTONDOWN) || !InHitArea(mx, my))
        return;
    const int32_t old = m_SelectedRow;
    if (m_EndRow > m_FirstRow)
    {
        const int32_t row = RowAt(my);
        if (row >= 0 && row < GetNumRows())
            m_SelectedRow = row;
    }
    // The selection differs from the old one only if a valid row was just stored, so reading its
    // first cell is within range even when the old selection was -1.
    if (m_SelectedRow != old && std::strcmp(Cell(m_SelectedRow, 0).m_Text.Get(), kSeparator) == 0)
        m_SelectedRow = old; // separators cannot be selected
    // Without a listener the selection has still changed, but no event is sent and no click is
    // played.
    if (m_Listener == nullptr)
        return;
    if (m_SelectedRow == old)
    {
        if (m_SelectedRow < 0 || m_SelectedRow >= GetNumRows())
            return;
        const int32_t column = ColumnAt(mx);
        // The press that selects a row is reported as a selection change, so a double click is
        // reported only for a row that was already selected.
        if (input->m_Events & IE_DBLCLICK)
            SendEvent(RLE_DBLCLICK, m_SelectedRow, column);
        if (m_Style & RLS_CLICKSELECTED)
        {
            SendEvent(RLE_CLICK, m_SelectedRow, column);
            PlayClick();
        }
        return;
    }
    SendEvent(RLE_SELCHANGED, old, m_SelectedRow);
    PlayClick();
}

// ---- Dragging ----

Sprite* ReportListCtrl::GetDragSprite(int32_t mouseX, int32_t mouseY, int32_t& width, int32_t& height,
                                      int32_t& offset)
{
    if (m_EndRow <= m_FirstRow || m_Cells.Size() == 0 || m_NumColumns <= 0)
        return nullptr;
    int32_t row = RowAt(mouseY);
    if (row < 0 || row >= GetNumRows())
        row = -1;
    int32_t column = ColumnAt(mouseX);
    if (m_Listener != nullptr)
    {
        // The listener gets the addresses of both locals and may redirect the drag to another
        // cell; they are valid only during the call. A point outside the rows arrives as row -1.
        // The values are therefore checked again before a cell is read.
        SendEvent(RLE_DRAGQUERY, reinterpret_cast<intptr_t>(&row), reinterpret_cast<intptr_t>(&column));
        if (row >= GetNumRows() || column >= m_NumColumns)
            return nullptr;
    }
    if (row < 0 || column < 0 || Cell(row, column).m_Sprite == nullptr)
        return nullptr;
    Sprite* sprite = Cell(row, column).m_Sprite;
    const ReportColumn& col = m_Columns[column];
    int32_t dx = 0, dy = 0;
    SpriteSize(col, *sprite, width, height);
    PlaceSprite(col, width, height, dx, dy);
    // The hot spot is the sprite's top left corner relative to the mouse: a sprite at 100 under a
    // mouse at 110 gives -10.
    int32_t hx = m_ScreenPos.x + ColumnLeft(column) + dx - mouseX;
    int32_t hy = m_ScreenPos.y - m_FirstRowOffset + (row - m_FirstRow) * m_RowHeight + dy - mouseY;
    if (m_Listener != nullptr)
        SendEvent(RLE_DRAGHOTSPOT, reinterpret_cast<intptr_t>(&hx), reinterpret_cast<intptr_t>(&hy));
    // Packs y into the high and x into the low 16 bits: x -10 and y -3 give 0xFFFDFFF6. The cast
    // to 16 bits keeps the sign bits of a negative x out of the y half; a reader must extend the
    // sign of each half.
    offset = int32_t((uint32_t(uint16_t(hy)) << 16) | uint32_t(uint16_t(hx)));
    // The source cell is recorded only on success, so a refused drag leaves the former values. The
    // sprite is returned without an added reference.
    m_DragRow = row;
    m_DragColumn = column;
    return sprite;
}

} // namespace Vesk::ui
