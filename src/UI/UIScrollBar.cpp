// The scroll bar.
#include "UI/UIScrollBar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Core/Log.h"
#include "Core/Timer.h"
#include "Core/VScript.h"
#include "Input/InputServer.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

// Maps a position within a range to a thumb on a track and back. Changes made by code go through
// SetScrollInfo or Command, while OnInput handles wheel, thumb drag and held presses on the track;
// both end in UpdateThumb, which derives the thumb offset from position, range and size. Line
// commands and user input also call Notify, which tells the target window or the parent, then the
// listener. Setting a position or range sends nothing, so an owner can do it from its own handler
// without a loop.
constexpr int32_t kThumbLength = 40;
constexpr float kPageInterval = 0.1f;
constexpr uint32_t kLeftButtonEntry = 257;

} // namespace

bool ScrollBarCtrl::Load(const VScriptBlock* bl)
{
    if (!Window::Load(bl))
        return false;
    if (bl != nullptr)
    {
        if (const VScriptKey* k = bl->GetKey("ExStyle"))
        {
            if (k->CheckArgs("i"))
                m_dwExStyle = uint32_t(k->GetInt(0));
            else
                LogPrintf("WARNING: Window key 'ExStyle' is not \"i\", ignored");
        }
    }
    // Needs the size, so it comes after Window::Load.
    m_ThumbSize = {m_Size.cx, kThumbLength};
    return true;
}

void ScrollBarCtrl::Scale(float fx, float fy)
{
    Window::Scale(fx, fy);
    // The length is worked out from the constant and not from the current thumb, so a size given
    // to SetThumbSize is replaced.
    m_ThumbSize = {m_Size.cx, TruncToInt(fy * float(kThumbLength))};
    UpdateThumb();
}

void ScrollBarCtrl::SetThumbSize(int32_t width, int32_t height, bool relayout)
{
    m_ThumbSize = {width, height};
    if (relayout)
        UpdateThumb();
}

void ScrollBarCtrl::SetHorizontal(bool horizontal)
{
    m_dwExStyle = horizontal ? (m_dwExStyle | SBS_HORIZONTAL) : (m_dwExStyle & ~SBS_HORIZONTAL);
}

// The range must be up to date before this is called, since both limits come from it.
void ScrollBarCtrl::Clamp()
{
    m_ScrollPos = std::max(m_ScrollerRange.x, std::min(m_ScrollerRange.y, m_ScrollPos));
}

// The fraction, the drag and the paging all measure from the minimum, so a range that does not
// start at 0 puts its minimum at the near end.
void ScrollBarCtrl::UpdateThumb()
{
    const float span = float(m_ScrollerRange.y) - float(m_ScrollerRange.x);
    float f = (float(m_ScrollPos) - float(m_ScrollerRange.x)) / span;
    // An empty range with the position on it gives 0 / 0, a NaN, which fails the comparison with
    // itself; the thumb then goes to the near end.
    if (!(f == f))
        f = 0.0f;
    m_Fraction = std::max(0.0f, std::min(1.0f, f));
    if (IsHorizontal())
    {
        m_ThumbOffset.y = (int32_t(m_Size.cy) - m_ThumbSize.y) / 2;
        m_ThumbOffset.x = TruncToInt(float(int32_t(m_Size.cx) - m_ThumbSize.x) * m_Fraction);
    }
    else
    {
        m_ThumbOffset.x = (int32_t(m_Size.cx) - m_ThumbSize.x) / 2;
        m_ThumbOffset.y = TruncToInt(float(int32_t(m_Size.cy) - m_ThumbSize.y) * m_Fraction);
    }
}

// Applies the parts chosen by fMask. The range goes first because the position is clamped to it.
// An inverted range is refused, but the position and page step in the same call still apply.
void ScrollBarCtrl::SetScrollInfo(const ScrollInfo* info)
{
    VESK_UI_CHECK(info != nullptr, "scInfo");
    if (info == nullptr)
        return;
    if (info->fMask & ScrollInfo::SIF_RANGE)
    {
        VESK_UI_CHECK(info->nMin <= info->nMax, "m_ScrollerRange.cx <= m_ScrollerRange.cy");
        if (info->nMin <= info->nMax)
        {
            m_ScrollerRange = {info->nMin, info->nMax};
            // A range of a single value leaves nothing to scroll, so the window is disabled until
            // a wider range arrives.
            m_dwFlags = info->nMin == info->nMax ? (m_dwFlags | W_DISABLED) : (m_dwFlags & ~W_DISABLED);
        }
    }
    if (info->fMask & ScrollInfo::SIF_POS)
    {
        m_ScrollPos = info->nPos;
        Clamp();
    }
    if (info->fMask & ScrollInfo::SIF_PAGE)
        m_PageStep = info->nPage;
    UpdateThumb();
}

void ScrollBarCtrl::GetScrollInfo(ScrollInfo* info) const
{
    VESK_UI_CHECK(info != nullptr, "scInfo");
    if (info == nullptr)
        return;
    info->nMin = m_ScrollerRange.x;
    info->nMax = m_ScrollerRange.y;
    info->nPage = m_PageStep;
    info->nPos = m_ScrollPos;
    info->nLine = m_LineStep;
}

bool ScrollBarCtrl::Command(uint32_t code, intptr_t p1, intptr_t p2)
{
    switch (code)
    {
    case SBC_SET_POS:
        m_ScrollPos = int32_t(p1);
        Clamp();
        UpdateThumb();
        return true;
    case SBC_SET_RANGE:
        if (int32_t(p1) > int32_t(p2))
        {
            LogPrintf("WARNING: Scroll bar range %d..%d has its minimum above its maximum, refused", int32_t(p1),
                      int32_t(p2));
            return false;
        }
        m_ScrollerRange = {int32_t(p1), int32_t(p2)};
        // A new range also moves the position to its minimum, unlike SetScrollInfo, which takes
        // the position separately. The owner is not notified.
        m_ScrollPos = int32_t(p1);
        m_dwFlags = p1 == p2 ? (m_dwFlags | W_DISABLED) : (m_dwFlags & ~W_DISABLED);
        UpdateThumb();
        return true;
    case SBC_GET_RANGE:
        if (p1 != 0)
            *reinterpret_cast<int32_t*>(p1) = m_ScrollerRange.x;
        if (p2 != 0)
            *reinterpret_cast<int32_t*>(p2) = m_ScrollerRange.y;
        return true;
    case SBC_SET_INFO:
        SetScrollInfo(reinterpret_cast<const ScrollInfo*>(p1));
        return true;
    case SBC_GET_INFO:
        GetScrollInfo(reinterpret_cast<ScrollInfo*>(p1));
        return true;
    case SBC_LINE_DOWN:
        // At the end of the range nothing is sent. The last step is shortened: from 98 with step 4
        // and maximum 100 the position becomes 100.
        if (m_ScrollPos != m_ScrollerRange.y)
        {
            m_ScrollPos = std::min(m_ScrollerRange.y, m_ScrollPos + m_LineStep);
            UpdateThumb();
            Notify();
        }
        return true;
    case SBC_LINE_UP:
        if (m_ScrollPos != m_ScrollerRange.x)
        {
            m_ScrollPos = std::max(m_ScrollerRange.x, m_ScrollPos - m_LineStep);
            UpdateThumb();
            Notify();
        }
        return true;
    case SBC_GET_POS:
        if (p1 != 0)
            *reinterpret_cast<int32_t*>(p1) = m_ScrollPos;
        return true;
    default:
        return Window::Command(code, p1, p2);
    }
}

// An explicit target replaces the parent; the listener hears of the change in either case. The
// target also gets the bar's pointer, to tell several bars apart.
void ScrollBarCtrl::Notify()
{
    const uint32_t code = IsHorizontal() ? SBE_HORIZONTAL : SBE_VERTICAL;
    Window* target = m_pTarget != nullptr ? m_pTarget : m_Parent;
    if (target != nullptr)
        target->Command(code, m_ScrollPos, reinterpret_cast<intptr_t>(this));
    if (m_Listener != nullptr)
        SendEvent(code, m_ScrollPos, 0);
}

// Converts a distance along the track to a position, with offsets outside the track held to its
// ends. For range 10..110 on a track of 150, offset 100 gives 66.67: a vertical bar rounds to 67
// and returns 77, a horizontal one truncates and returns 76.
int32_t ScrollBarCtrl::PositionAt(int32_t offset) const
{
    const float span = float(m_ScrollerRange.y) - float(m_ScrollerRange.x);
    const int32_t length = IsHorizontal() ? m_Size.cx : m_Size.cy;
    if (length <= 0)
        return m_ScrollerRange.x;
    const float d = float(std::min(length, std::max(0, offset)));
    const float p = span * (d / float(length));
    int32_t pos = TruncToInt(p);
    if (!IsHorizontal() && p - float(pos) > 0.5f)
        ++pos;
    return m_ScrollerRange.x + pos;
}

void ScrollBarCtrl::OnInput(InputInfo* input, Server* server)
{
    (void)server;
    const int32_t sx = m_ScreenPos.x, sy = m_ScreenPos.y, cx = m_Size.cx, cy = m_Size.cy;
    const int32_t mx = input->m_MouseX, my = input->m_MouseY;
    bool wheeled = false;
    // One of the two windows must exist, because the wheel area chosen below falls back from the
    // target to the parent.
    if (input->m_Wheel != 0 && (m_Parent != nullptr || m_pTarget != nullptr))
    {
        Window* wheelWindow = (m_dwExStyle & SBS_OWNWHEEL) ? this : (m_pTarget != nullptr ? m_pTarget : m_Parent);
        if (wheelWindow->HitTest(mx, my))
        {
            const float height = server != nullptr ? float(server->GetHeight()) : 600.0f;
            // The step grows with the screen height: one wheel unit with line step 4 moves 8 at
            // height 600 and 16 at 1200. A negative wheel value raises the position.
            const float step = float(std::abs(input->m_Wheel)) * float(m_LineStep) * (height / 600.0f * 2.0f);
            const float pos = input->m_Wheel < 0 ? float(m_ScrollPos) + step : float(m_ScrollPos) - step;
            m_ScrollPos = TruncToInt(pos);
            Clamp();
            UpdateThumb();
            // The notification waits until after the drag test, so that a call with both wheel and
            // drag sends one message; the drag position wins if it differs.
            wheeled = true;
        }
    }
    // Taken after the wheel has been handled, so the press is tested against the thumb's new
    // place.
    const int32_t tx = sx + m_ThumbOffset.x, ty = sy + m_ThumbOffset.y;
    if ((input->m_Events & IE_LBUTTONDOWN) && !(m_dwExStyle & SBS_DRAGGING))
    {
        if (mx >= tx && mx < tx + m_ThumbSize.x && my >= ty && my < ty + m_ThumbSize.y)
        {
            m_dwExStyle |= SBS_DRAGGING;
            m_DragStart[0] = int16_t(mx);
            m_DragStart[1] = int16_t(my);
        }
        else if (HitTest(mx, my))
            m_dwExStyle |= SBS_TRACKPRESS;
    }
    VESK_UI_CHECK(g_sgInputServer != nullptr, "g_sgInputServer");
    // The button is read from the input buffer and not from an event, so a release outside the bar
    // still ends the drag or press. Without an input server it counts as released.
    const bool held = g_sgInputServer != nullptr && g_sgInputServer->m_arStatusBuffer != nullptr &&
                      g_sgInputServer->m_arStatusBuffer[kLeftButtonEntry] == 1;
    if (!held)
        m_dwExStyle &= ~(SBS_DRAGGING | SBS_TRACKPRESS);
    if (m_dwExStyle & SBS_DRAGGING)
    {
        // The pointer's place on the whole track sets the position. The pointer stays within the
        // thumb: on a track of 200 with a thumb of 40, offset 50 gives fraction 0.25 and a thumb
        // from 40 to 80.
        const int32_t pos = PositionAt(IsHorizontal() ? mx - sx : my - sy);
        if (pos != m_ScrollPos)
        {
            m_ScrollPos = pos;
            UpdateThumb();
            Notify();
            return;
        }
    }
    if (wheeled)
    {
        Notify();
        return;
    }
    if ((m_dwExStyle & SBS_DRAGGING) || !(m_dwExStyle & SBS_TRACKPRESS))
        return;
    const float now = GlobalTimer::GetTime();
    // A held press on the track repeats, with more than kPageInterval seconds between steps.
    if (!(now - m_LastPageTime > kPageInterval))
        return;
    m_LastPageTime = now;
    // A press that has left the bar pauses paging but is not cancelled; it goes on if the pointer
    // returns with the button still down.
    if (!(mx >= sx && mx < sx + cx && my >= sy && my < sy + cy))
        return;
    const int32_t under = PositionAt(IsHorizontal() ? mx - sx : my - sy);
    if (under == m_ScrollPos)
        return;
    const bool before = IsHorizontal() ? mx < tx : my < ty;
    const bool beyond = IsHorizontal() ? mx >= tx + m_ThumbSize.x : my >= ty + m_ThumbSize.y;
    // Each step stops at the position under the pointer, so paging cannot overshoot and swing
    // back. With page step 30 and 75 under the pointer, a position of 60 goes to 75, not 90. Once
    // the thumb covers the pointer, paging stops.
    if (before)
        m_ScrollPos = std::max(under, m_ScrollPos - m_PageStep);
    else if (beyond)
        m_ScrollPos = std::min(under, m_ScrollPos + m_PageStep);
    else
        return;
    UpdateThumb();
    Notify();
}

void ScrollBarCtrl::Draw(Server* server)
{
    if (m_Skin != nullptr)
    {
        // The skin is drawn with the colour forced to white and the window's alpha kept, so the
        // window colour tints the thumb but not the background. It must be restored before the
        // thumb is drawn.
        const uint32_t saved = m_dwWindowColor;
        m_dwWindowColor |= 0x00FFFFFFu;
        m_Skin->Draw(server, this);
        m_dwWindowColor = saved;
    }
    if (m_ScrollerRange.x >= m_ScrollerRange.y || m_ThumbSize.x < 1 || m_ThumbSize.y < 1)
        return;
    const float l = float(m_ScreenPos.x + m_ThumbOffset.x), t = float(m_ScreenPos.y + m_ThumbOffset.y);
    const float r = l + float(m_ThumbSize.x), b = t + float(m_ThumbSize.y);
    if (m_DrawSprite != nullptr)
        server->DrawSprite(*m_DrawSprite, l, t, r, b, m_dwWindowColor);
    else
        server->DrawTexturedRect(l + float(m_ThumbInsetLeft), t + float(m_ThumbInsetTop), r + float(m_ThumbInsetRight),
                                 b + float(m_ThumbInsetBottom), m_dwWindowColor, nullptr);
}

Window* ScrollBarCtrl::CreateReference()
{
    ScrollBarCtrl* w = new ScrollBarCtrl();
    RefBaseWindow(w);
    w->m_dwExStyle = m_dwExStyle;
    w->m_ThumbInsetLeft = m_ThumbInsetLeft;
    w->m_ThumbInsetRight = m_ThumbInsetRight;
    w->m_ThumbInsetTop = m_ThumbInsetTop;
    w->m_ThumbInsetBottom = m_ThumbInsetBottom;
    w->m_ScrollerRange = m_ScrollerRange;
    w->m_ScrollPos = m_ScrollPos;
    w->m_LineStep = m_LineStep;
    w->m_PageStep = m_PageStep;
    w->m_ThumbSize = m_ThumbSize;
    // Offset and fraction are copied along with the values they were derived from, so the new bar
    // needs no UpdateThumb call.
    w->m_ThumbOffset = m_ThumbOffset;
    w->m_Fraction = m_Fraction;
    return w;
}

} // namespace Vesk::ui
