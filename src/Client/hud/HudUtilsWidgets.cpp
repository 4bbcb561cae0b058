/*
 * Lays out, draws and reads input for the clickable hint and the scrolling text list. A hint's
 * measuring, hit rectangle and drawing share one layout function, so they agree; that function
 * also leaves its text scale on the UI server, where the drawing uses it. For the mouse, a hint's
 * Draw records the hover that its next Update turns into a press and a click, and the click stays
 * set until Consume or Setup clears it. The list needs Setup before input, because the page size
 * comes from the row sprite and rectangle, and its pad repeat timer is shared by all lists.
 */
#include "Client/hud/HudUtils.h"

#include "Client/hud/HudUtilsSupport.h"
#include "Core/Rand.h"
#include "Input/InputXPad.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>

namespace Vesk::hud
{

namespace
{
using menu::ApplyTextScale;

const char* const kPadGlyphs[4] = {"xbtn_A", "xbtn_B", "xbtn_X", "xbtn_Y"};
const char* const kPadLetters[4] = {"A", "B", "X", "Y"};

// The geometry of a hint at a text scale, in pixels.
struct HintLayout
{
    float labelLeft, labelWidth, labelHeight;
    float glyphLeft, glyphTop, key;
    float left, right, top, bottom;
};

// Positions are fractions of the screen turned into pixels. Example, label on the left edge x =
// 200, 80 wide, key 16: the gap is 20, the glyph starts at 164 and the box runs from 164 to 300.
// Right aligned, x is the label's right edge and the glyph follows it.
HintLayout LayOut(const HintButton& h, float textScale)
{
    HintLayout l{};
    // The label never smaller than reads, the button grown around it.
    float scaleX = h.m_ScaleX * textScale, scaleY = h.m_ScaleY * textScale;
    menu::ReadableTextScale(h.m_Font, scaleX, scaleY);
    // A lasting change on the UI server: the sizes below and the texts drawn later by Draw depend
    // on it.
    ApplyTextScale(scaleX, scaleY);
    menu::TextSize(h.m_Font, h.m_Label, l.labelWidth, l.labelHeight);
    float aw = 0, ah = 0;
    menu::TextSize(h.m_Font, "A", aw, ah);
    const float cap = ah + l.labelHeight / 5.0f;
    // Dividing by textScale largely cancels the scale already contained in cap; a scale of 0 gives
    // no key instead of a division by zero.
    if ((h.m_Flags & HintButton::kPadHint) != 0)
        l.key = textScale > 0.0f ? (10.0f * float(menu::ScreenWidth()) / 1280.0f + cap) / textScale : 0.0f;
    else
        l.key = 0.7f * cap;
    const float glyph = (h.m_Flags & HintButton::kNoGlyph) != 0 ? 0.0f : l.key;
    const float gap = 0.25f * l.labelWidth;
    const float x = h.m_X * float(menu::ScreenWidth());
    const float y = h.m_Y * float(menu::ScreenHeight());
    const bool right = (h.m_Flags & HintButton::kRightAligned) != 0;
    l.labelLeft = right ? x - l.labelWidth : x;
    l.glyphLeft = right ? x + gap : x - gap - glyph;
    l.glyphTop = y + (l.labelHeight - l.key) / 2.0f;
    l.left = right ? l.labelLeft - gap : l.glyphLeft;
    l.right = right ? l.glyphLeft + glyph : x + l.labelWidth + gap;
    // The key may be taller than the label, so the box covers both.
    l.top = std::min(y, l.glyphTop);
    l.bottom = std::max(y + l.labelHeight, l.glyphTop + l.key);
    return l;
}
} // namespace

// ---- HintButton -------------------------------------------------------------------------

uint16_t HintButton::PadMask(uint8_t type)
{
    switch (type)
    {
    case TYPE_A: return InputXPad::BUTTON_A;
    case TYPE_B: return InputXPad::BUTTON_B;
    case TYPE_X: return InputXPad::BUTTON_X;
    case TYPE_Y: return InputXPad::BUTTON_Y;
    case TYPE_RIGHT_SHOULDER: return InputXPad::BUTTON_RIGHT_SHOULDER;
    case TYPE_LEFT_SHOULDER: return InputXPad::BUTTON_LEFT_SHOULDER;
    default: return 0;
    }
}

void HintButton::Setup(const char* label, uint8_t type, float x, float y, float scaleX, float scaleY, int32_t font,
                       bool padGlyph, bool padHint)
{
    // Only the pointer is kept: the text must outlive its use by the button.
    m_Label = label;
    m_Type = type;
    m_X = x;
    m_Y = y;
    // Replaces all flags, so a disabled state, right alignment or a hidden glyph has to be set
    // after Setup, not before.
    m_Flags = uint16_t((padGlyph ? kPadGlyph : 0) | (padHint ? kPadHint : 0));
    m_HoverTime = 0.0f;
    // A bad font leaves both scales at 0 and falls back to font 0.
    m_Font = uint8_t(menu::TextScaleOf(font, scaleX, scaleY, m_ScaleX, m_ScaleY) ? font : 0);
}

void HintButton::SetEnabled(bool on)
{
    if (on)
        m_Flags = uint16_t(m_Flags & ~kDisabled);
    else
        m_Flags = uint16_t(m_Flags | kDisabled);
}

// A click is reported on release, not on press. While a pad is in use the mouse is not read at
// all.
void HintButton::Update(float, InputXPad* pad)
{
    if ((m_Flags & kDisabled) != 0)
        return;
    if (pad != nullptr)
    {
        // The shoulder types have a pad mask but are not clicked from here.
        if (m_Type > TYPE_Y)
            return;
        if ((pad->m_State.Gamepad.wButtons & PadMask(m_Type)) != 0)
            m_Flags = uint16_t(m_Flags | kPressed);
        else if ((m_Flags & kPressed) != 0)
        {
            m_Flags = uint16_t((m_Flags & ~kPressed) | kClicked);
            menu::PlaySound(3);
        }
        return;
    }
    if (!menu::LeftChanged())
        return;
    // The hover comes from the last Draw. A button change away from the hint drops the press, so
    // pressing on it and releasing elsewhere does nothing; pressing elsewhere and releasing on it
    // does nothing either, as kPressed was not set.
    if ((m_Flags & kHover) == 0)
    {
        m_Flags = uint16_t(m_Flags & ~kPressed);
        return;
    }
    if (menu::LeftDown())
        m_Flags = uint16_t(m_Flags | kPressed);
    else if ((m_Flags & kPressed) != 0)
    {
        m_Flags = uint16_t((m_Flags & ~kPressed) | kClicked);
        menu::PlaySound(3);
    }
}

void HintButton::Consume(InputXPad* pad)
{
    // Without this the click would still read as set in the next frame.
    m_Flags = uint16_t(m_Flags & ~(kHover | kPressed | kClicked));
    if (pad != nullptr)
        pad->ClearReleased(PadMask(m_Type));
}

void HintButton::Measure(float* size, float textScale, float* glyphOffset) const
{
    const HintLayout l = LayOut(*this, textScale);
    const float glyph = (m_Flags & kNoGlyph) != 0 ? 0.0f : l.key;
    if (size != nullptr)
    {
        // The label plus a gap of a quarter label on each side, plus the glyph: 80 and 16 give
        // 136, the width of the box from LayOut.
        size[0] = 1.5f * l.labelWidth + glyph;
        size[1] = l.bottom - l.top;
    }
    // Negative for a left-aligned label, whose glyph stands before it.
    if (glyphOffset != nullptr)
        *glyphOffset = l.glyphLeft - l.labelLeft;
}

void HintButton::GetRect(float textScale, float* rect) const
{
    const HintLayout l = LayOut(*this, textScale);
    rect[0] = l.left;
    rect[1] = l.top;
    rect[2] = l.right;
    rect[3] = l.bottom;
}

void HintButton::Draw(float dt, float alpha, float textScale, uint32_t colour, const float* rotation)
{
    if (m_Label == nullptr)
        return;
    const HintLayout l = LayOut(*this, textScale);
    // Pad hints skip the mouse test, so they gain no hover here.
    if ((m_Flags & kPadHint) == 0)
    {
        float mx = float(menu::MouseX()), my = float(menu::MouseY());
        // Turning the mouse back is simpler than testing against a rotated box.
        menu::Unrotate(rotation, mx, my);
        const bool over = (m_Flags & kDisabled) == 0 && mx >= l.left && mx <= l.right && my >= l.top &&
                          my <= l.bottom;
        if (over)
        {
            m_Flags = uint16_t(m_Flags | kHover);
            m_HoverTime += 1.5f * dt;
        }
        else
        {
            m_Flags = uint16_t(m_Flags & ~kHover);
            m_HoverTime = 0.0f;
        }
    }
    const bool hovered = (m_Flags & kHover) != 0;
    menu::DrawSprite(menu::Sprite("xbtn_fon"), l.left, l.top, l.right, l.bottom, menu::WithAlpha(0, 0.6f * alpha),
                     rotation);
    if ((m_Flags & kNoGlyph) == 0)
    {
        const ui::Sprite* glyph = nullptr;
        if ((m_Flags & kPadGlyph) != 0)
            glyph = m_Type <= TYPE_Y ? menu::Sprite(kPadGlyphs[m_Type]) : nullptr;
        else
            glyph = menu::Sprite(l.key < 14.0f ? "btn_s" : (l.key < 24.0f ? "btn_m" : "btn_h"));
        const bool pressedPad = (m_Flags & kPadHint) != 0 && (m_Flags & kPressed) != 0;
        const uint32_t glyphColour =
            pressedPad ? menu::WithAlpha(colour, alpha) : menu::WithAlpha(0xFFFFFF, 232.0f / 255.0f * alpha);
        menu::DrawSprite(glyph, l.glyphLeft, l.glyphTop, l.glyphLeft + l.key, l.glyphTop + l.key, glyphColour,
                         rotation);
        if (hovered)
        {
            const float cx = l.glyphLeft + l.key / 2.0f, cy = l.glyphTop + l.key / 2.0f, s = 0.2f * l.key;
            menu::DrawSprite(menu::Sprite("btn_sel"), cx - s, cy - s, cx + s, cy + s,
                             menu::WithAlpha(0xFFFFFF, 232.0f / 255.0f * alpha), rotation);
            if (const ui::Sprite* arrow = menu::Sprite("btn_arrow"))
            {
                const float right = l.glyphLeft - 0.4f * l.key;
                // Keeps the arrow's proportions at the key's height; a sprite without height gets
                // no width.
                const float aw = arrow->m_Height > 0 ? l.key * float(arrow->m_Width) / float(arrow->m_Height) : 0.0f;
                // Flickers at first, then settles: m_HoverTime grows by 1.5 x dt, so once about
                // 0.67 of hovering has added up the sum reaches 1 and stays there.
                const float blink = std::min(1.0f, float(Rand()) / 32767.0f * 0.5f + m_HoverTime);
                menu::BeginHighlight();
                menu::DrawSprite(arrow, right - aw, l.glyphTop, right, l.glyphTop + l.key,
                                 menu::WithAlpha(colour, blink * alpha), rotation);
                menu::EndHighlight();
            }
        }
        if ((m_Flags & kPadHint) != 0 && (m_Flags & kPadGlyph) == 0 && m_Type <= TYPE_Y)
        {
            // Uses the scale LayOut applied, the same as the label's, and centres the letter on
            // the key cap.
            float lw = 0, lh = 0;
            menu::TextSize(m_Font, kPadLetters[m_Type], lw, lh);
            menu::DrawText(m_Font, l.glyphLeft + (l.key - lw) / 2.0f, l.glyphTop + (l.key - lh) / 2.0f, glyphColour,
                           kPadLetters[m_Type], rotation);
        }
    }
    const float labelAlpha = (hovered ? 255.0f : 172.0f) / 255.0f * alpha;
    menu::DrawText(m_Font, l.labelLeft, m_Y * float(menu::ScreenHeight()), menu::WithAlpha(0xFFFFFF, labelAlpha),
                   m_Label, rotation);
}

// ---- ScrollList -------------------------------------------------------------------------

namespace
{
// Below zero means at rest: the next push moves the selection at once.
float g_ScrollRepeat = -1.0f;
}

void ScrollList::ResetRepeat()
{
    g_ScrollRepeat = -1.0f;
}

float ScrollList::RowHeight() const
{
    const auto* sprite = static_cast<const ui::Sprite*>(m_RowSprite);
    // The distance from row to row, spacing included: a sprite 40 high at scale 1 with spacing
    // 1.25 gives 50. It is 0 without a sprite, which callers must allow for.
    return sprite != nullptr ? m_RowSpacing * m_SpriteScaleY * float(sprite->m_Height) * menu::ScaleY() : 0.0f;
}

float ScrollList::RowWidth() const
{
    const auto* sprite = static_cast<const ui::Sprite*>(m_RowSprite);
    return sprite != nullptr ? m_SpriteScaleX * float(sprite->m_Width) * menu::ScaleX() : 0.0f;
}

void ScrollList::Setup(int32_t font, float fontScaleX, float fontScaleY, const void* rowSprite, float spriteScaleX,
                       float spriteScaleY, float rowSpacing, float textInset, const int32_t* rect, float angleDegrees,
                       float arrowOffset)
{
    m_Font = font;
    m_FontScaleX = fontScaleX;
    m_FontScaleY = fontScaleY;
    m_RowSprite = rowSprite;
    m_SpriteScaleX = spriteScaleX;
    m_SpriteScaleY = spriteScaleY;
    m_RowSpacing = rowSpacing;
    m_TextInset = textInset;
    if (rect != nullptr)
    {
        m_Left = rect[0];
        m_Top = rect[1];
        m_Right = rect[2];
        m_Bottom = rect[3];
    }
    // Reads the sprite, scale and spacing stored above, so it has to follow them. A rectangle 330
    // high with rows of 50 shows 6. The result holds for the current screen size only, and is at
    // least 1 even without a sprite.
    const float row = RowHeight();
    m_PageSize = row > 0.0f ? std::max(1, int32_t(float(m_Bottom - m_Top) / row)) : 1;
    m_Rotation = angleDegrees * 0.01745329238474369f;
    m_ArrowOffset = arrowOffset;
    m_ArrowAccumulator = 0.0f;
}

void ScrollList::SetItems(const char* const* items, int32_t count)
{
    // The array is not copied; it has to stay valid while the list shows it.
    m_Items = items;
    m_Count = items != nullptr ? std::max(0, count) : 0;
    m_FirstVisible = 0;
    // An emptied list ends with -1, nothing selected.
    if (m_Selected >= m_Count)
        m_Selected = m_Count - 1;
}

void ScrollList::HandleInput(float dt)
{
    if (InputXPad* pad = menu::ActivePad())
    {
        const int32_t stick = pad->m_State.Gamepad.sThumbLY;
        const uint16_t held = pad->m_State.Gamepad.wButtons;
        int32_t dir = 0;
        if (stick > 16384 || (held & InputXPad::DPAD_UP) != 0)
            dir = -1;
        else if (stick < -16384 || (held & InputXPad::DPAD_DOWN) != 0)
            dir = 1;
        if (dir == 0)
        {
            // Letting go resets the timer, so quick separate pushes are not held back by the
            // repeat delay.
            g_ScrollRepeat = -1.0f;
            return;
        }
        // From rest the first push moves at once, then every 0.15: with steps of 0.016 the next
        // move comes on the tenth frame.
        g_ScrollRepeat -= dt;
        if (g_ScrollRepeat < 0.0f)
        {
            m_Selected += dir;
            g_ScrollRepeat = kRepeat;
        }
        // Also turns the -1 left by the mouse into row 0 on a first push, in either direction.
        m_Selected = m_Count > 0 ? std::clamp(m_Selected, 0, m_Count - 1) : -1;
        if (m_Selected >= 0)
        {
            // Scrolls only as far as needed: with 5 rows from 0, selecting 7 makes 3 the first
            // row.
            if (m_Selected < m_FirstVisible)
                m_FirstVisible = m_Selected;
            else if (m_Selected >= m_FirstVisible + m_PageSize)
                m_FirstVisible = m_Selected - m_PageSize + 1;
        }
        return;
    }
    const float row = RowHeight(), width = RowWidth();
    const float mx = float(menu::MouseX()), my = float(menu::MouseY());
    const int32_t shown = std::min(m_PageSize, m_Count - m_FirstVisible);
    const float arrowRight = float(m_Left) + m_ArrowOffset * width;
    // A strip two rows wide that ends at the arrow offset. Resting the mouse there on the last or
    // first shown row scrolls, without a button press.
    const bool inArrows = mx < arrowRight && mx >= arrowRight - 2.0f * row;
    const auto onRow = [&](int32_t k) { return shown > 0 && my >= float(m_Top) + float(k) * row && my < float(m_Top) + float(k + 1) * row; };
    int32_t scroll = 0;
    // Tested first, so on a page of one row, which is both first and last, scrolling down wins
    // while rows remain below.
    if (inArrows && onRow(shown - 1) && m_FirstVisible + m_PageSize < m_Count)
        scroll = 1;
    else if (inArrows && onRow(0) && m_FirstVisible > 0)
        scroll = -1;
    if (scroll == 0)
        m_ArrowAccumulator = 0.0f;
    else
    {
        m_ArrowAccumulator += 4.0f * dt;
        // Four rows per unit of dt, with the remainder carried over: a step of 0.6 adds 2.4,
        // scrolls two rows and keeps 0.4. The clamp stops at the last full page.
        while (m_ArrowAccumulator > 1.0f)
        {
            m_ArrowAccumulator -= 1.0f;
            m_FirstVisible = std::clamp(m_FirstVisible + scroll, 0, std::max(0, m_Count - m_PageSize));
        }
    }
    // With the mouse the selection is found afresh each time and is -1 off the rows. The loop's
    // bound is computed again because the scrolling above may have moved the first row.
    m_Selected = -1;
    if (mx >= float(m_Left) && mx < float(m_Left) + width)
        for (int32_t k = 0; k < std::min(m_PageSize, m_Count - m_FirstVisible); ++k)
            if (onRow(k))
                m_Selected = m_FirstVisible + k;
}

void ScrollList::Draw(float, float textScale)
{
    const auto* sprite = static_cast<const ui::Sprite*>(m_RowSprite);
    const float row = RowHeight(), width = RowWidth();
    // Takes the spacing out again to get the sprite's own height; the floor avoids a division by
    // zero.
    const float rowSprite = row / std::max(m_RowSpacing, 1e-6f);
    const float turn[4] = {std::sin(m_Rotation), std::cos(m_Rotation), float(m_Left + m_Right) / 2.0f,
                           float(m_Top + m_Bottom) / 2.0f};
    const float* rot = m_Rotation != 0.0f ? turn : nullptr;
    // 0 for an empty list, so m_Items, then possibly null, is not read.
    const int32_t shown = std::max(0, std::min(m_PageSize, m_Count - m_FirstVisible));
    for (int32_t k = 0; k < shown; ++k)
    {
        const float y = float(m_Top) + float(k) * row;
        menu::DrawSprite(sprite, float(m_Left), y, float(m_Left) + width, y + rowSprite, 0xFFFFFFFFu, rot);
    }
    const int32_t sel = m_Selected - m_FirstVisible;
    if (sel >= 0 && sel < shown)
    {
        const float y = float(m_Top) + float(sel) * row;
        // The selected row is drawn a second time over the first with the highlight shader, before
        // the texts so that they stay on top.
        menu::BeginHighlight();
        menu::DrawSprite(sprite, float(m_Left), y, float(m_Left) + width, y + rowSprite, 0xFFFFFFFFu, rot);
        menu::EndHighlight();
    }
    float sx = 0, sy = 0;
    if (menu::TextScaleOf(m_Font, m_FontScaleX, m_FontScaleY, sx, sy))
        ApplyTextScale(sx * textScale, sy * textScale);
    float lineW = 0, lineH = 0;
    // One letter gives the line height that centres all rows' texts and sizes the arrows.
    menu::TextSize(m_Font, "A", lineW, lineH);
    for (int32_t k = 0; k < shown; ++k)
    {
        const char* text = m_Items[m_FirstVisible + k];
        const float y = float(m_Top) + float(k) * row + (rowSprite - lineH) / 2.0f;
        menu::DrawText(m_Font, float(m_Left) + m_TextInset * width, y, k == sel ? 0xFF000000u : 0xFFFFFFFFu,
                       text != nullptr ? text : "", rot);
    }
    const float arrowH = std::min(1.2f * lineH, 0.9f * rowSprite);
    for (int32_t d = 0; d < 2 && shown > 0; ++d)
    {
        const bool down = d == 0;
        // The down arrow is left out once the last item shows, the up arrow at the top of the
        // list.
        if (down ? m_FirstVisible + shown >= m_Count : m_FirstVisible == 0)
            continue;
        const ui::Sprite* arrow = menu::Sprite(down ? "arrow_down" : "arrow_up");
        if (arrow == nullptr)
            continue;
        const float aw = arrow->m_Height > 0 ? arrowH * float(arrow->m_Width) / float(arrow->m_Height) : arrowH;
        const int32_t k = down ? shown - 1 : 0;
        // Lies inside the strip HandleInput tests, half an arrow's width from its right edge.
        const float x = float(m_Left) + m_ArrowOffset * width - 1.5f * aw;
        const float y = float(m_Top) + float(k) * row + (rowSprite - arrowH) / 2.0f;
        menu::DrawSprite(arrow, x, y, x + aw, y + arrowH, sel == k ? 0xFF000000u : 0xFFFFFFFFu, rot);
    }
}

} // namespace Vesk::hud
