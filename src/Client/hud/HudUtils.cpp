/*
 * Lays out, draws and steers a vertical text menu, draws the highlight behind its focused row, and
 * supplies the default behaviour of HUD windows. A MenuList is filled first and then given its
 * rectangle and font by Setup, which measures the items. After that Draw animates the rows and,
 * without a pad, moves the focus to the row under the mouse; HandleInput acts on that focus and
 * leaves its result in m_Chosen and the flag bits. MenuCursor follows the same list through
 * GetItemRect. The text scale is state shared by all text calls, so it must be applied before
 * anything is measured or drawn.
 */
#include "Client/hud/HudUtils.h"

#include "Client/hud/HudUtilsSupport.h"
#include "Core/Rand.h"
#include "Input/InputXPad.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vesk::hud
{

// ---- the window contract ----------------------------------------------------------------

void IHudWindow::OnMessage(uint32_t, void*, uint32_t) {}

bool IHudWindow::CanClose()
{
    return true;
}

void IHudWindow::Close() {}

// The links are put back after Open, so the window keeps its place between its neighbours whatever
// Open does to them.
void IHudWindow::Reopen()
{
    ListStruct* next = NextIt;
    ListStruct* prev = PrevIt;
    Open();
    NextIt = next;
    PrevIt = prev;
}

uint32_t IHudWindow::GetWindowId() const
{
    return 0;
}

// ---- MenuList -----------------------------------------------------------------------------

namespace
{
using menu::ApplyTextScale;

// Measures at whatever text scale is applied at the moment, so the caller sets the scale first.
float HeightOfA(int32_t font)
{
    float w = 0, h = 0;
    menu::TextSize(font, "A", w, h);
    return h;
}
} // namespace

MenuList::MenuList()
{
    m_FocusStyle.targetScale = 0.0f;
}

// The disabled bits go by index, so they would otherwise fall on the items added next. Focus and
// layout stay as they were until Setup runs again.
void MenuList::Clear()
{
    m_NumMenus = 0;
    m_PageSize = 0;
    m_Chosen = -1;
    m_DisabledMask = 0;
}

// Stores the pointer and not the characters, so the text must stay alive and in place as long as
// the list uses it.
bool MenuList::AddItem(const char* text)
{
    if (!VESK_HUD_CHECK(text != nullptr, "Name") || !VESK_HUD_CHECK(m_NumMenus < kMaxItems, "m_NumMenus < MAX_MENUS"))
        return false;
    m_Items[m_NumMenus++] = text;
    return true;
}

void MenuList::SetItemDisabled(int32_t index, bool on)
{
    // The mask has 32 bits; an index outside it is ignored here and reads as enabled in
    // IsItemDisabled.
    if (index < 0 || index >= 32)
        return;
    if (on)
        m_DisabledMask |= 1u << index;
    else
        m_DisabledMask &= ~(1u << index);
}

bool MenuList::IsItemDisabled(int32_t index) const
{
    return index >= 0 && index < 32 && (m_DisabledMask & (1u << index)) != 0;
}

const char* MenuList::GetItem(int32_t index) const
{
    return index >= 0 && index < m_NumMenus ? m_Items[index] : nullptr;
}

// Each row starts 0.2 of fade time after the one above it. At a fade time of 0.5, row 0 has alpha
// 127 and row 1 has 76, while row 3 is still at 0.
int32_t MenuList::GetItemAlpha(int32_t index) const
{
    const float a = (m_FadeTime - 0.2f * float(index)) * 255.0f;
    return std::clamp(int32_t(a), 0, 255);
}

// Returns the line height, the height of "A" times the spacing, or 0 when no scale can be found
// for the font. The new scale stays applied, and Setup relies on that when it measures the items.
float MenuList::SetFont(int32_t font, float scaleX, float scaleY, float spacing)
{
    m_Font = font;
    if (!menu::TextScaleOf(font, scaleX, scaleY, m_TextScaleX, m_TextScaleY))
        return 0.0f;
    ApplyTextScale(m_TextScaleX, m_TextScaleY);
    const float a = HeightOfA(font);
    return a > 0.0f ? a * spacing : 0.0f;
}

// Needs the items to be added already, since centring depends on their number and widths. The
// corners may come in either order. A false result for a line height below 1 comes after the
// rectangle and font have been replaced.
bool MenuList::Setup(int32_t font, float scaleX, float scaleY, float spacing, int32_t left, int32_t top,
                     int32_t right, int32_t bottom, int32_t, uint32_t flags)
{
    if (m_NumMenus < 1)
        return false;
    m_Font = font;
    m_Left = std::min(left, right);
    m_Right = std::max(left, right);
    m_Top = std::min(top, bottom);
    m_Bottom = std::max(top, bottom);
    // With kKeepFade a list can be laid out again without fading in from the start.
    if ((flags & kKeepFade) == 0)
        m_FadeTime = 0.0f;
    std::fill(std::begin(m_Offsets), std::end(m_Offsets), 0.0f);
    const float lh = SetFont(font, scaleX, scaleY, spacing);
    if (lh < 1.0f)
        return false;
    m_LineHeight = lh;
    // Only whole rows count, but at least one: a height of 100 with lines of 30 gives a page of 3.
    m_PageSize = std::max(1, int32_t(float(m_Bottom - m_Top) / lh));
    m_FirstVisible = 0;
    m_Focus = -1;
    m_Flags = flags & ~kStateBits;
    if ((flags & kCentreX) != 0)
    {
        // All items are measured, not just the first page. With a rectangle from 100 to 500 and a
        // widest item of 200, the left edge moves to 200; the right edge stays, and full-width
        // hits still reach it.
        float widest = 0;
        for (int32_t i = 0; i < m_NumMenus; ++i)
        {
            float w = 0, h = 0;
            menu::TextSize(font, m_Items[i], w, h);
            widest = std::max(widest, w);
        }
        if (widest < float(m_Right - m_Left))
            m_Left += int32_t((float(m_Right - m_Left) - widest) / 2.0f);
    }
    if ((flags & kCentreY) != 0)
    {
        const float used = float(std::min(m_NumMenus, m_PageSize)) * lh;
        if (used < float(m_Bottom - m_Top))
            m_Top += int32_t((float(m_Bottom - m_Top) - used) / 2.0f);
    }
    return true;
}

// Half the growth in height, which the callers subtract from the top so that the text scales about
// its middle: heights of 20 and 24 give 2. It leaves the normal scale applied, so a caller must
// apply its own scale afterwards.
float MenuList::ScaledShift(float scale) const
{
    ApplyTextScale(m_TextScaleX * scale, m_TextScaleY * scale);
    const float scaled = HeightOfA(m_Font);
    ApplyTextScale(m_TextScaleX, m_TextScaleY);
    const float normal = HeightOfA(m_Font);
    return (scaled - normal) / 2.0f;
}

// Focusing the same item again changes nothing, so its animation runs on. The item that loses the
// focus keeps its offset, and Draw slides it back.
void MenuList::SetFocus(int32_t item)
{
    if (item == m_Focus)
        return;
    m_Focus = item;
    m_FocusStyle.currentScale = 1.0f;
    if (item >= 0 && item < kMaxItems)
        m_Offsets[item] = 0.0f;
}

// Returns the enabled item under the mouse, or -1. With a pad active or acceptMouse off it returns
// -1.
int32_t MenuList::Draw(float dt, uint32_t colour, bool acceptMouse)
{
    if (m_NumMenus < 1)
        return -1;
    if (m_NumMenus < m_PageSize)
        m_FirstVisible = 0;
    const int32_t last = std::min(m_NumMenus, m_FirstVisible + m_PageSize);
    const float w = float(menu::ScreenWidth());
    const bool pad = menu::ActivePad() != nullptr;

    if (m_Focus >= 0 && m_Focus < m_NumMenus)
    {
        // The scale moves by 2 a second and stops exactly at its target, so going from 1.0 to 1.2
        // takes a tenth of a second.
        float& s = m_FocusStyle.currentScale;
        const float step = 2.0f * dt;
        s = s < m_FocusStyle.targetScale ? std::min(s + step, m_FocusStyle.targetScale)
                                         : std::max(s - step, m_FocusStyle.targetScale);
        float& o = m_Offsets[m_Focus];
        const float slide = m_SlideSpeed * dt;
        o = o < m_FocusStyle.targetOffset ? std::min(o + slide, m_FocusStyle.targetOffset)
                                          : std::max(o - slide, m_FocusStyle.targetOffset);
    }

    const float turn[4] = {m_Rotation[0], m_Rotation[1], m_RotationCentre[0], m_RotationCentre[1]};
    const float* rot = (m_Flags & kRotated) != 0 ? turn : nullptr;
    float mx = float(menu::MouseX()), my = float(menu::MouseY());
    // Turns the mouse back into the unrotated layout, so the hit test below can compare it with
    // upright rectangles.
    if (!pad)
        menu::Unrotate(rot, mx, my);
    if (acceptMouse)
        m_HitFraction = 0.0f;

    m_FadeTime += 4.0f * dt;
    const float alphaFactor = float(colour >> 24) / 255.0f;

    int32_t hit = -1;
    for (int32_t i = m_FirstVisible; i < last; ++i)
    {
        int32_t alpha = int32_t(float(GetItemAlpha(i)) * alphaFactor);
        const bool disabled = IsItemDisabled(i);
        if (disabled)
            alpha /= 2;
        // The focus style wins when the focused item is also the chosen one.
        const MenuStyle* style = i == m_Focus ? &m_FocusStyle : (i == m_Chosen ? m_ChosenStylePtr : nullptr);
        float x, y = float(m_Top) + float(i - m_FirstVisible) * m_LineHeight;
        float scale = 1.0f;
        const char* text = m_Items[i];
        uint32_t rgb = colour & 0xFFFFFFu;
        if (style == nullptr)
        {
            // Offsets are in units of a screen 1280 wide: an offset of 20 is 40 pixels at a width
            // of 2560.
            m_Offsets[i] = std::max(0.0f, m_Offsets[i] - m_SlideSpeed * dt);
            x = float(m_Left) + m_Offsets[i] * w / 1280.0f;
        }
        else
        {
            x = float(m_Left) + m_Offsets[i] * w / 1280.0f;
            if (style->replacement != nullptr)
                text = style->replacement;
            rgb = uint32_t(style->colour) & 0xFFFFFFu;
            if (style->currentScale < 0.999f || style->currentScale > 1.001f)
            {
                scale = style->currentScale;
                y -= ScaledShift(scale);
            }
        }
        // Needed for a scaled row too, because ScaledShift has just put the normal scale back.
        ApplyTextScale(m_TextScaleX * scale, m_TextScaleY * scale);
        const uint32_t c = (uint32_t(alpha) << 24) | rgb;
        float tw = 0, th = 0;
        menu::TextSize(m_Font, text, tw, th);
        if (style != nullptr && (m_Flags & kBrackets) != 0)
        {
            float bw = 0, bh = 0;
            menu::TextSize(m_Font, "[ ", bw, bh);
            menu::DrawText(m_Font, x, y, c, "[ ", rot);
            menu::DrawText(m_Font, x + bw, y, c, text, rot);
            menu::DrawText(m_Font, x + bw + tw, y, c, " ]", rot);
        }
        else
            menu::DrawText(m_Font, x, y, c, text, rot);
        if (acceptMouse && !pad && hit < 0 && !disabled)
        {
            const float width = (m_Flags & kFullWidthHit) != 0 ? float(m_Right) - x : tw;
            // The focused item also answers where it stood before it slid right, so that a mouse
            // near a short item's start does not lose and win it back frame after frame.
            const float left = i == m_Focus ? std::min(x, float(m_Left)) : x;
            if (mx >= left && my >= y && mx <= x + width && my <= y + th)
            {
                hit = i;
                // How far across the hit area the mouse is: at 150 over an item that starts at 100
                // and is 200 wide, 0.25. Left of the item's current start it is 0.
                m_HitFraction = width > 0.0f ? std::max(0.0f, mx - x) / width : 0.0f;
            }
        }
        ApplyTextScale(m_TextScaleX, m_TextScaleY);
    }
    // Done after the loop, so one frame is drawn with one focus. Without a pad the focus is lost
    // as soon as the mouse is on no item, and also when acceptMouse is off.
    if (!pad && hit != m_Focus)
        SetFocus(hit);
    return hit;
}

// Wraps at both ends and skips disabled items. With no focus, a step of 1 lands on the first item
// and a step of -1 on the last. The loop tries each item at most once, so a list with all items
// disabled ends without focus instead of looping forever.
void MenuList::MoveFocus(int32_t step)
{
    int32_t item = m_Focus;
    for (int32_t n = 0; n < m_NumMenus; ++n)
    {
        item += step;
        if (item >= m_NumMenus)
            item = 0;
        else if (item < 0)
            item = m_NumMenus - 1;
        if (!IsItemDisabled(item))
        {
            SetFocus(item);
            return;
        }
    }
    SetFocus(-1);
}

// The press is forgotten even when nothing gets chosen, so one press cannot lead to two choices.
void MenuList::Choose()
{
    m_Flags &= ~kLeftDown;
    if (m_Focus < 0 || m_Focus >= m_NumMenus || IsItemDisabled(m_Focus))
        return;
    if ((m_Flags & kNoRechoose) != 0 && m_Focus == m_Chosen)
        return;
    m_Chosen = m_Focus;
    m_Flags |= kChosen;
    menu::PlaySound(3);
}

// An active pad takes over completely: the keyboard and mouse part is not reached.
void MenuList::HandleInput(float dt)
{
    if (m_NumMenus < 1)
        return;
    if (InputXPad* pad = menu::ActivePad())
    {
        const uint16_t released = pad->m_Released;
        if ((released & InputXPad::BUTTON_A) != 0 && m_Focus >= 0 && m_Focus < m_NumMenus &&
            !IsItemDisabled(m_Focus))
        {
            m_Flags |= kChosen;
            m_Chosen = m_Focus;
            menu::PlaySound(3);
        }
        if ((released & InputXPad::BUTTON_B) != 0 && (m_Flags & kBackButtons) != 0)
            m_Flags |= kBack;
        int32_t step = 0;
        if ((released & InputXPad::DPAD_DOWN) != 0)
            step = 1;
        else if ((released & InputXPad::DPAD_UP) != 0)
            step = -1;
        const int32_t stick = pad->m_State.Gamepad.sThumbLY;
        if (stick > kStickThreshold || stick < -kStickThreshold)
        {
            // A negative timer means the stick was at rest, so the first push moves at once; held,
            // it waits for the timer to run below zero before the next move. Up is positive on the
            // stick but a step of -1 in the list.
            if (m_StickTimer < 0.0f)
            {
                step = stick < 0 ? 1 : -1;
                m_StickTimer = kStickRepeat;
            }
            else
            {
                m_StickTimer -= dt;
            }
        }
        else
            m_StickTimer = -1.0f;
        if (step != 0)
            MoveFocus(step);
        return;
    }

    // Leaving the items with the button held cancels the click. Moving to another item does not:
    // the one focused at the release is chosen.
    if (m_Focus < 0)
        m_Flags &= ~kLeftDown;
    else
    {
        if (menu::LastKey() == kKeyEnter)
            Choose();
        else if (menu::LeftChanged())
        {
            if (menu::LeftDown())
                m_Flags |= kLeftDown;
            else if ((m_Flags & kLeftDown) != 0)
                Choose();
        }
    }
    if ((m_Flags & kBackButtons) != 0 && menu::RightChanged())
    {
        // Back needs a press seen here before the release, so letting go of a button pressed
        // before the list took input does nothing.
        if (menu::RightDown())
            m_Flags |= kRightDown;
        else if ((m_Flags & kRightDown) != 0)
        {
            m_Flags &= ~kRightDown;
            m_Flags |= kBack;
        }
    }
    if ((m_Flags & kBackEscape) != 0 && menu::LastKey() == kKeyEscape)
        m_Flags |= kBack;
}

// Puts all rows back at once, without the slide that Draw gives an item losing its focus.
void MenuList::ResetFocus()
{
    m_Focus = -1;
    std::fill(std::begin(m_Offsets), std::end(m_Offsets), 0.0f);
}

// Gives left, top, right and bottom as Draw places the text, before any rotation. For an item
// outside the visible page it returns false and leaves rect untouched.
bool MenuList::GetItemRect(int32_t index, int32_t* rect) const
{
    if (!VESK_HUD_CHECK(index >= 0 && index < m_NumMenus, "menu >=0 && menu < m_NumMenus") || rect == nullptr)
        return false;
    if (index < m_FirstVisible || index >= m_FirstVisible + m_PageSize)
        return false;
    const float w = float(menu::ScreenWidth());
    float left = float(m_Left) + m_Offsets[index] * w / 1280.0f;
    float top = float(m_Top) + float(index - m_FirstVisible) * m_LineHeight;
    float tw = 0, th = 0;
    // The focused row is measured as it is drawn, with its scale, replacement text and brackets,
    // so the cursor fits what is on screen.
    if (index == m_Focus)
    {
        const float scale = m_FocusStyle.currentScale;
        const bool scaled = scale < 0.999f || scale > 1.001f;
        if (scaled)
            top -= ScaledShift(scale);
        ApplyTextScale(m_TextScaleX * (scaled ? scale : 1.0f), m_TextScaleY * (scaled ? scale : 1.0f));
        menu::TextSize(m_Font, m_FocusStyle.replacement != nullptr ? m_FocusStyle.replacement : m_Items[index], tw,
                       th);
        if ((m_Flags & kBrackets) != 0)
        {
            float bw = 0, bh = 0;
            menu::TextSize(m_Font, "[  ]", bw, bh);
            tw += bw;
        }
        ApplyTextScale(m_TextScaleX, m_TextScaleY);
    }
    else
    {
        ApplyTextScale(m_TextScaleX, m_TextScaleY);
        menu::TextSize(m_Font, m_Items[index], tw, th);
    }
    rect[0] = int32_t(left);
    rect[1] = int32_t(top);
    rect[2] = int32_t(left + tw);
    rect[3] = int32_t(top + th);
    return true;
}

// ---- MenuCursor -------------------------------------------------------------------------

void MenuCursor::Draw(float dt, const MenuList& list, float alpha, const int32_t* listRect, const float* rotation)
{
    if (!menu::HasHighlightShader() || list.m_Focus < 0 || list.m_Focus >= list.m_NumMenus || listRect == nullptr)
        return;
    // A new item starts the highlight again from zero; it then takes half a second to build up.
    if (list.m_Focus != m_Item)
    {
        m_Progress = 0.0f;
        m_Item = list.m_Focus;
    }
    m_Progress = std::min(1.0f, m_Progress + 2.0f * dt);
    int32_t r[4] = {};
    if (!list.GetItemRect(list.m_Focus, r))
        return;
    // The random part adds up to 0.4 while the highlight builds: at progress 0 the value lies
    // between 0 and 102 for Rand() from 0 to 32767. At progress 1 the cap of 255 hides it, and the
    // flicker stops.
    const float flicker = std::min(255.0f, (float(Rand()) / 32767.0f * 0.4f + m_Progress) * 255.0f) * alpha;
    const float half = float(r[3] - r[1]) / 2.0f;
    menu::BeginHighlight();
    menu::DrawSprite(menu::Sprite("menu_ovr"), float(listRect[0]), float(r[1]) + half, float(listRect[2]),
                     float(r[3]) + half, (uint32_t(std::clamp(flicker, 0.0f, 255.0f)) << 24) | 0x404040u, rotation);
    if (const ui::Sprite* arrow = menu::Sprite("btn_arrow"))
    {
        const float aw = float(arrow->m_Width) * 0.7f * menu::ScaleX();
        const float ah = float(arrow->m_Height) * 0.7f * menu::ScaleY();
        // The item's left edge includes its slide offset, so the arrow moves along with the text,
        // 12 scaled units in front of it.
        const float right = float(r[0]) - 12.0f * menu::ScaleX();
        const float cy = float(r[1] + r[3]) / 2.0f;
        menu::DrawSprite(arrow, right - aw, cy - ah / 2.0f, right, cy + ah / 2.0f, menu::WithAlpha(0xCEC091u, alpha),
                         rotation);
    }
    menu::EndHighlight();
}

} // namespace Vesk::hud
