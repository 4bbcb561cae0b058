// The scroll bar: a track with a thumb that shows a position within an integer range. The user
// drags the thumb, presses on the track to page toward the mouse, or turns the wheel; every change
// goes to the target window (or the parent) as a command and to the listener as an event.
#pragma once

#include "UI/UIWindow.h"

namespace Vesk::ui
{

// Scroll-bar commands and events.
enum : uint32_t
{
    SBE_HORIZONTAL = 101,
    SBE_VERTICAL = 102,
    SBC_SET_POS = 2501,
    SBC_SET_RANGE = 2502,
    SBC_GET_RANGE = 2503,
    SBC_SET_INFO = 2504,
    SBC_GET_INFO = 2505,
    SBC_LINE_DOWN = 2506,
    SBC_LINE_UP = 2507,
    SBC_GET_POS = 2600,
};

// The record of commands 2504 and 2505.
struct ScrollInfo
{
    enum : uint32_t
    {
        SIF_RANGE = 0x1,
        SIF_PAGE = 0x2,
        SIF_POS = 0x4,
    };
    uint32_t cbSize;
    uint32_t fMask;
    int32_t nMin;
    int32_t nMax;
    int32_t nPage;
    int32_t nPos;
    int32_t nLine;
};

class ScrollBarCtrl : public Window
{
public:
    enum : uint32_t
    {
        SBS_HORIZONTAL = 0x1,
        SBS_DRAGGING = 0x10000,
        SBS_TRACKPRESS = 0x20000,
        SBS_OWNWHEEL = 0x40000,
    };

    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_SCROLLBAR; }
    void Scale(float fx, float fy) override;
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    bool Command(uint32_t code, intptr_t p1, intptr_t p2) override;
    Window* CreateReference() override;

    void SetThumbSize(int32_t width, int32_t height, bool relayout);
    void SetHorizontal(bool horizontal);
    void SetScrollInfo(const ScrollInfo* info);
    void GetScrollInfo(ScrollInfo* info) const;
    void UpdateThumb();
    bool IsHorizontal() const { return (m_dwExStyle & SBS_HORIZONTAL) != 0; }

    uint32_t m_dwExStyle = 0;
    int32_t m_ThumbInsetLeft = 0;
    int32_t m_ThumbInsetRight = 0;
    int32_t m_ThumbInsetTop = 0;
    int32_t m_ThumbInsetBottom = 0;
    WindowPoint m_ScrollerRange = {0, 0}; // x: minimum, y: maximum
    int32_t m_ScrollPos = 0;
    int32_t m_LineStep = 1;
    int32_t m_PageStep = 20;
    WindowPoint m_ThumbSize = {0, 0};
    WindowPoint m_ThumbOffset = {0, 0};
    float m_Fraction = 0.0f;
    float m_LastPageTime = 0.0f;
    Window* m_pTarget = nullptr;

private:
    void Notify();
    void Clamp();
    // The position under a mouse offset along the bar: truncated across, rounded down the bar.
    int32_t PositionAt(int32_t offset) const;
};

} // namespace Vesk::ui
