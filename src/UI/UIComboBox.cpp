// The combo box.
#include "UI/UIComboBox.h"

#include <algorithm>

#include "Core/Log.h"
#include "Core/VScript.h"
#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

// Runs a drop-down selector: a box with the chosen item, a button, and a list that opens below.
// Load and Scale set the sizes from which LayoutButton places the button. Changing the items marks
// the list height stale, and OnInput measures it again before it judges the mouse. OnInput moves
// the open, hot and selected states and takes or gives up the server's capture window, and Draw
// shows the result, with DrawList adding the open list.
constexpr uint16_t kKeyEscape = 1;

// A sum of places and sizes, held at the int32 range's ends.
int32_t Clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The new sprite gains its reference before the old one loses its own, so passing the sprite
// already in the slot cannot destroy it midway. Null empties the slot.
void Take(Sprite*& slot, Sprite* sprite)
{
    if (sprite != nullptr)
        sprite->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = sprite;
}

// On failure out is left untouched, so the caller's default stays in force. A missing key is
// silent; one with the wrong argument types is logged.
bool GetPoint(const VScriptBlock* bl, const char* key, WindowPoint& out)
{
    const VScriptKey* k = bl->GetKey(key);
    if (k == nullptr)
        return false;
    if (!k->CheckArgs("ii"))
    {
        LogPrintf("WARNING: Window key '%s' is not \"ii\", ignored", key);
        return false;
    }
    out = {k->GetInt(0), k->GetInt(1)};
    return true;
}

} // namespace

ComboBoxCtrl::~ComboBoxCtrl()
{
    for (Sprite*& s : m_ButtonSprites)
        Take(s, nullptr);
    // The server keeps a plain pointer to the capturing window, so an open box must withdraw it
    // before it goes away.
    if (m_bDropped && g_sgUI != nullptr && g_sgUI->m_CaptureWindow == this)
        g_sgUI->m_CaptureWindow = nullptr;
}

bool ComboBoxCtrl::Load(const VScriptBlock* bl)
{
    if (!Window::Load(bl) || bl == nullptr)
        return false;
    // Indexed by the BUTTON_ constants, as m_ButtonSprites is, so the order of the names must
    // follow their values.
    static const char* const kSpriteKeys[4] = {"NormalBut", "FocusedBut", "PushedBut", "DisabledBut"};
    for (int32_t i : {BUTTON_NORMAL, BUTTON_PUSHED, BUTTON_FOCUSED, BUTTON_DISABLED})
        if (const char* name = bl->GetString(kSpriteKeys[i]))
            if (Sprite* sp = FindSprite(name))
                Take(m_ButtonSprites[i], sp);
    bl->GetInt("DropSize", m_DropSize);
    bl->GetBool("ButtonRight", m_bButtonRight);
    GetPoint(bl, "ButtonSize", m_ButtonSize);
    GetPoint(bl, "ButtonOffset", m_ButtonOffset);
    WarnUnloadedFont(*this);
    return true;
}

// Places the button at the left or right edge, centred in height, then adds the offset. A 20 by 16
// button in a 120 by 24 box, on the right with offset (-2, 0), lands at (98, 4). A button larger
// than the box starts from 0. Run it again after changing any of these inputs.
void ComboBoxCtrl::LayoutButton()
{
    // Sizes and offsets come from the window file: the sums are held at the int32 range's ends.
    const int32_t x =
        m_bButtonRight ? std::max(0, ui::SaturatingAdd(int32_t(m_Size.cx), ui::Negated(m_ButtonSize.x))) : 0;
    const int32_t y = std::max(0, ui::SaturatingAdd(int32_t(m_Size.cy), ui::Negated(m_ButtonSize.y)) >> 1);
    m_ButtonPos = {ui::SaturatingAdd(x, m_ButtonOffset.x), ui::SaturatingAdd(y, m_ButtonOffset.y)};
}

// Overwrites the stored values, so repeated calls multiply. The button is laid out last because
// its place depends on the scaled size and offset.
void ComboBoxCtrl::Scale(float fx, float fy)
{
    Window::Scale(fx, fy);
    m_ButtonOffset = {TruncToInt(float(m_ButtonOffset.x) * fx), TruncToInt(float(m_ButtonOffset.y) * fy)};
    m_ButtonSize = {TruncToInt(float(m_ButtonSize.x) * fx), TruncToInt(float(m_ButtonSize.y) * fy)};
    m_HighlightInset = TruncToInt(float(m_HighlightInset) * fx);
    m_TextInsetX = TruncToInt(float(m_TextInsetX) * fx);
    m_ListInsetY = TruncToInt(float(m_ListInsetY) * fy);
    LayoutButton();
}

void ComboBoxCtrl::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    SetScale(*this, enable, screenWidth, screenHeight);
    // Row height follows the text scale, so the list height must be measured again.
    m_bMetricsDirty = true;
}

// Null text becomes an empty item. The height is not measured here, since that takes the server
// and its fonts; OnInput does it once the flag is seen.
void ComboBoxCtrl::AddItem(const char* text, int32_t value)
{
    ComboItem item;
    item.m_Text.Assign(text != nullptr ? text : "");
    item.m_Value = value;
    m_Items.Add(item);
    m_bMetricsDirty = true;
}

void ComboBoxCtrl::ResetContent()
{
    // The hot and selected indexes keep their values; Draw and DrawList check them against the
    // item count before use.
    m_Items.Clear();
    m_bMetricsDirty = true;
}

// A row is the text height plus a margin above and below: 14 with a margin of 2 gives 18. For
// scaled fonts a space is measured, which leaves this control's scale set in the server's shared
// fields. An unscaled font that is not found counts as height 0.
int32_t ComboBoxCtrl::ItemHeight(Server* server)
{
    int32_t h = 0;
    if (m_dwFlags & W_FONTSCALE)
    {
        int32_t w = 0;
        server->m_TextScaleX = m_FontScaleX;
        server->m_TextScaleY = m_FontScaleY;
        server->GetTextExtent(m_Font, " ", w, h);
    }
    else if (const Font* font = server->GetFont(m_Font))
        h = font->m_LineHeight;
    return int32_t(std::clamp<int64_t>(int64_t(h) + 2 * int64_t(m_ItemMargin), INT32_MIN, INT32_MAX));
}

void ComboBoxCtrl::UpdateDropMetrics(Server* server)
{
    // Returning early keeps the dirty flag set, so a later input tries again once the font exists.
    if (server == nullptr || m_Font >= server->GetNumFonts())
        return;
    // Margins and insets may come scaled from a window file: the height is held in the int32 range.
    const int64_t height = m_Items.Size() == 0
                               ? 0
                               : int64_t(m_ItemMargin) + int64_t(m_Items.Size()) * ItemHeight(server) +
                                     2 * int64_t(m_ListInsetY);
    // Three rows of 18 with a margin of 2 and an inset of 3 give 2 + 54 + 6 = 62. No items give 0.
    m_DropHeight = int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
    m_bMetricsDirty = false;
}

void ComboBoxCtrl::PlayClick()
{
    if (m_Sounds != nullptr && m_Sounds->SoundPlayer != nullptr)
        m_Sounds->SoundPlayer(m_Sounds->Click);
}

void ComboBoxCtrl::OnInput(InputInfo* input, Server* server)
{
    // Another window holds the capture: an open list closes, but the capture is left alone because
    // it belongs to that window.
    if (server->m_CaptureWindow != nullptr && server->m_CaptureWindow != this)
    {
        if (m_bDropped)
        {
            m_bDropped = false;
            SendEvent(CBE_DROPPED, 0, 0);
            PlayClick();
        }
        return;
    }
    if (input->m_Key == kKeyEscape && m_bDropped)
    {
        m_bDropped = false;
        SendEvent(CBE_DROPPED, 0, 0);
        server->m_CaptureWindow = nullptr;
        // Clearing the key keeps Escape from also acting on whatever reads this input next.
        input->m_Key = 0;
        PlayClick();
        return;
    }
    if (m_bMetricsDirty)
        UpdateDropMetrics(server);
    const bool old = m_bDropped;
    const int32_t mx = input->m_MouseX, my = input->m_MouseY;
    const bool inside = HitTest(mx, my);
    // This release is what opens the list, wherever the pointer is by then. It relies on the
    // pushed state left by an earlier press.
    if ((input->m_Events & IE_LBUTTONUP) && !server->m_bClickConsumed && m_ButtonState == BUTTON_PUSHED)
    {
        m_bDropped = true;
        m_ButtonState = BUTTON_NORMAL;
        server->m_bClickConsumed = true;
    }
    if (m_ButtonState != BUTTON_PUSHED)
    {
        // Places and sizes from a window file may lie at the int32 range's ends: compared in 64 bits.
        const int64_t bx = int64_t(m_ScreenPos.x) + m_ButtonPos.x,
                      by = int64_t(m_ScreenPos.y) + m_ButtonPos.y;
        const bool onButton = mx >= bx && mx <= bx + m_ButtonSize.x && my >= by && my <= by + m_ButtonSize.y;
        m_ButtonState = inside && onButton ? BUTTON_FOCUSED : BUTTON_NORMAL;
    }
    if ((input->m_Events & IE_LBUTTONDOWN) && inside && !server->m_bClickConsumed)
    {
        // Pressing an open box sets the button to normal, so the release that follows does not
        // open the list again. On a closed box, a press away from the rows is undone by the list
        // test below, and the pushed state carries the opening over to the release.
        m_ButtonState = m_bDropped ? BUTTON_NORMAL : BUTTON_PUSHED;
        m_bDropped = !m_bDropped && m_DropHeight != 0;
        server->m_bClickConsumed = true;
    }
    if (m_bDropped)
    {
        const int64_t left = m_ScreenPos.x, top = int64_t(m_ScreenPos.y) + m_Size.cy + m_ListInsetY;
        const bool inList = mx >= left && mx <= left + m_Size.cx && my >= top && my <= top + m_DropHeight;
        if (inList && m_Font < server->GetNumFonts() && m_Items.Size() > 0)
        {
            // At least 1, since margins and a missing font can bring the height to zero and it is
            // used as a divisor.
            const int64_t itemHeight = std::max(1, ItemHeight(server));
            // The list height also holds margins and insets, so the division can pass the last
            // row: with three rows of 18, offset 40 gives row 2, and offset 60 gives 3, held to 2.
            const int32_t hot = int32_t(std::min<int64_t>((my - top) / itemHeight, m_Items.Size() - 1));
            const bool changed = hot != m_HotItem;
            m_HotItem = hot;
            if ((input->m_Events & IE_LBUTTONDOWN) && !server->m_bClickConsumed)
            {
                // Choosing the row already selected closes the list without a CBE_SELECTED event.
                if (hot != m_SelectedItem)
                {
                    m_SelectedItem = hot;
                    SendEvent(CBE_SELECTED, hot, 0);
                }
                m_bDropped = false;
                server->m_bClickConsumed = true;
            }
            if (changed && m_Sounds != nullptr && m_Sounds->SoundPlayer != nullptr)
                m_Sounds->SoundPlayer(m_Sounds->HoverOn);
        }
        else if (input->m_Events & IE_LBUTTONDOWN)
            m_bDropped = false;
    }
    // Compared with the state on entry, so an opening undone within the same call moves no capture
    // and sends no event.
    if (m_bDropped != old)
    {
        server->m_CaptureWindow = m_bDropped ? this : nullptr;
        SendEvent(CBE_DROPPED, m_bDropped ? 1 : 0, 0);
        PlayClick();
    }
}

// Scales alpha by the window colour's alpha relative to m_Alpha. With 100 against 200 the fade is
// 127, and an alpha of 128 becomes 63. Zero m_Alpha returns early to avoid dividing by it.
uint32_t ComboBoxCtrl::FadedAlpha(uint32_t alpha) const
{
    if (m_Alpha == 0)
        return 0;
    const uint32_t fade = (m_dwWindowColor >> 24) * 255 / m_Alpha;
    return (fade * alpha / 255) & 0xFF;
}

void ComboBoxCtrl::Draw(Server* server)
{
    // An open box queues itself as a popup and draws nothing yet. The call that finds W_DEFERDRAW
    // set does the drawing, so the list can lie over windows drawn in between.
    if (m_bDropped && !(m_dwFlags & W_DEFERDRAW))
    {
        m_dwFlags |= W_DEFERDRAW;
        server->m_PopupWindows.Add(this);
        return;
    }
    if ((m_dwFlags & W_OWNERDRAW) && m_Listener != nullptr)
    {
        m_Listener->OnOwnerDraw(server, this);
        return;
    }
    // A window file may place the box at the int32 range's ends: sums are made in 64 bits.
    const int64_t sx = m_ScreenPos.x, sy = m_ScreenPos.y, cx = m_Size.cx, cy = m_Size.cy;
    // The sprite is used only while the back colour is zero; otherwise the skin draws the box, or
    // a plain rectangle if there is none.
    if (m_DrawSprite == nullptr || m_dwBackColor != 0)
    {
        if (m_Skin != nullptr)
            m_Skin->Draw(server, this);
        else if (m_dwBackColor != 0 && m_Alpha != 0)
            server->DrawRect(float(sx), float(sy), float(sx + cx), float(sy + cy),
                             (m_dwBackColor & 0x00FFFFFFu) | (FadedAlpha(m_dwBackColor >> 24) << 24));
    }
    else
        server->DrawSprite(*m_DrawSprite, float(sx), float(sy), float(sx + cx), float(sy + cy),
                           m_dwWindowColor);
    const bool scaled = (m_dwFlags & W_FONTSCALE) != 0;
    if (m_SelectedItem >= 0 && m_SelectedItem < m_Items.Size() && m_Font < server->GetNumFonts())
    {
        const char* text = m_Items[m_SelectedItem].m_Text.Get();
        int32_t measuredW = 0, h = 0;
        MeasureText(*this, server, text, measuredW, h);
        int64_t w = measuredW, ox = 0;
        if (m_dwTextFormat != 0)
        {
            // The inset counts as part of the width, so right-aligned text ends at the box edge:
            // width 100, text 40 and inset 4 give an offset of 56 and a start at 60. Text that
            // does not fit stays at the left, and centring wins if both flags are set.
            w += m_TextInsetX;
            if (w < cx)
            {
                if (m_dwTextFormat & TF_RIGHT)
                    ox = cx - w;
                if (m_dwTextFormat & TF_HCENTER)
                    ox = (cx - w) >> 1;
            }
        }
        const int64_t oy = h < cy ? (cy - h) >> 1 : 0;
        const int32_t tx = Clamp32(sx + m_TextInsetX + ox), ty = Clamp32(sy + oy);
        server->PushTextClip(tx, ty, Clamp32(int64_t(tx) + cx), Clamp32(int64_t(ty) + cy));
        // Scaled text takes its position as a fraction of the server's size, unscaled text in
        // pixels.
        if (scaled)
            server->DrawTextScaled(m_Font, float(tx) / float(server->GetWidth()),
                                   float(ty) / float(server->GetHeight()), m_dwTextColor, text);
        else
            server->DrawText(m_Font, float(tx), float(ty), m_dwTextColor, text);
        server->PopTextClip();
    }
    // Disabled overrides the mouse state. A state without its own sprite falls back to the normal
    // one, and without that no button is drawn.
    Sprite* button = (m_dwFlags & W_DISABLED) ? m_ButtonSprites[BUTTON_DISABLED]
                                              : m_ButtonSprites[std::max(0, std::min(2, m_ButtonState))];
    if (button == nullptr)
        button = m_ButtonSprites[BUTTON_NORMAL];
    if (button != nullptr)
    {
        const float bx = float(sx) + float(m_ButtonPos.x), by = float(sy) + float(m_ButtonPos.y);
        server->DrawSprite(*button, bx, by, bx + float(m_ButtonSize.x), by + float(m_ButtonSize.y),
                           m_dwWindowColor);
    }
    if (m_bDropped && m_DropHeight >= 1)
        DrawList(server);
}

void ComboBoxCtrl::DrawList(Server* server)
{
    const int64_t sx = m_ScreenPos.x, cx = m_Size.cx, top = int64_t(m_ScreenPos.y) + m_Size.cy;
    const float l = float(sx), t = float(top), r = float(sx + cx), b = float(top + m_DropHeight);
    if (m_Skin != nullptr)
        m_Skin->DrawDropList(server, int32_t(sx), Clamp32(top), int32_t(cx), m_DropHeight, m_dwWindowColor,
                             1);
    else if (m_DrawSprite != nullptr)
        server->DrawSprite(*m_DrawSprite, l, t, r, b);
    else
    {
        server->DrawRect(l, t, r, b, m_dwWindowColor);
        if (m_dwBorderColor != 0)
        {
            const uint32_t c = (m_dwBorderColor & 0x00FFFFFFu) | (FadedAlpha(m_dwBackColor >> 24) << 24);
            server->DrawRect(l, t, r, t + 1, c);
            server->DrawRect(l, b - 1, r, b, c);
            server->DrawRect(l, t, l + 1, b, c);
            server->DrawRect(r - 1, t, r, b, c);
        }
    }
    VESK_UI_CHECK(m_Font < server->GetNumFonts(), "f >= 0 && f < m_FntArr.Size()");
    // The check above only logs, so this return is what keeps a bad font index from being used.
    if (m_Font >= server->GetNumFonts())
        return;
    const int64_t itemHeight = ItemHeight(server);
    if (m_HotItem >= 0 && m_HotItem < m_Items.Size())
    {
        const uint32_t alpha = (m_dwHighlightColor >> 24) * (m_dwWindowColor >> 24) / 255;
        // Uses the same origin and row height as the hit test in OnInput; change them together.
        // With an inset of 3 and rows of 18, row 1 starts 21 below the box. It is drawn before the
        // text so that the text stays on top.
        const float y = float(top + m_ListInsetY + m_HotItem * itemHeight);
        server->DrawRect(float(sx + m_HighlightInset), y, float(sx + cx - m_HighlightInset),
                         y + float(itemHeight), (m_dwHighlightColor & 0x00FFFFFFu) | (alpha << 24));
    }
    server->PushTextClip(int32_t(sx), Clamp32(top), Clamp32(sx + cx),
                         Clamp32(top + m_ListInsetY + int64_t(m_DropHeight)));
    const bool scaled = (m_dwFlags & W_FONTSCALE) != 0;
    int64_t y = top + m_ListInsetY;
    for (const ComboItem& item : m_Items)
    {
        y += m_ItemMargin;
        int32_t w = 0, h = 0;
        if (scaled)
        {
            server->m_TextScaleX = m_FontScaleX;
            server->m_TextScaleY = m_FontScaleY;
            server->GetTextExtent(m_Font, item.m_Text.Get(), w, h);
            server->DrawTextScaled(m_Font, float(sx + m_TextInsetX) / float(server->GetWidth()),
                                   float(y) / float(server->GetHeight()), m_dwTextColor, item.m_Text.Get());
        }
        else
        {
            server->GetTextExtentPixels(m_Font, item.m_Text.Get(), w, h);
            server->DrawText(m_Font, float(sx + m_TextInsetX), float(y), m_dwTextColor, item.m_Text.Get());
        }
        // Together with the margin added before the text, this advances one full row, in step with
        // ItemHeight while the text measures as high as it assumes.
        y += int64_t(h) + m_ItemMargin;
    }
    server->PopTextClip();
}

Window* ComboBoxCtrl::CreateReference()
{
    ComboBoxCtrl* w = new ComboBoxCtrl();
    RefBaseWindow(w);
    // Take gives the new window its own reference to each sprite, which its destructor releases; a
    // plain pointer copy would release one too many.
    for (int32_t i = 0; i < 4; ++i)
        Take(w->m_ButtonSprites[i], m_ButtonSprites[i]);
    w->m_ButtonSize = m_ButtonSize;
    w->m_ButtonOffset = m_ButtonOffset;
    w->m_bButtonRight = m_bButtonRight;
    w->m_DropSize = m_DropSize;
    w->m_ItemMargin = m_ItemMargin;
    w->m_TextInsetX = m_TextInsetX;
    w->m_ListInsetY = m_ListInsetY;
    w->m_HighlightInset = m_HighlightInset;
    w->m_dwHighlightColor = m_dwHighlightColor;
    w->m_dwBackColor = m_dwBackColor;
    w->m_dwBorderColor = m_dwBorderColor;
    // The button's place is worked out from the copied values, so this must follow them.
    w->LayoutButton();
    return w;
}

} // namespace Vesk::ui
