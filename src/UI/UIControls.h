// The simple controls: a push or toggle button with state sprites or a highlight and a text; an
// image that can be scaled, centred, rotated, clicked and dragged from; a progress bar; a text.
#pragma once

#include "UI/UIWindow.h"

namespace Vesk::ui
{

// Control events and commands.
enum : uint32_t
{
    BE_CLICKED = 1001,
    BC_SET_TOGGLED = 1002,
    BC_GET_TOGGLED = 1003,
    BE_STATE_CHANGED = 1006,
    PC_FIRST_RESERVED = 2001,
    PC_LAST_RESERVED = 2010,
    IC_SET_SPRITE = 2601,
    IC_SET_ROTATION = 2602,
    IE_DOUBLE_CLICKED = 2605,
};

// A window file may name a font the server has not loaded: the control then draws no text, and
// this says so once when it is read.
void WarnUnloadedFont(const Window& w);

// What SetFontScale keeps for the controls that scale their text with the screen.
class FontScaled
{
public:
    void SetScale(Window& w, bool enable, float screenWidth, float screenHeight);
    void Measure(Window& w, int32_t& width, int32_t& height);
    // The size of a text in the window's font, by the scale when W_FONTSCALE is set.
    void MeasureText(const Window& w, Server* server, const char* text, int32_t& width, int32_t& height);

    float m_FontScaleX = 0.0f;
    float m_FontScaleY = 0.0f;
};

class ButtonCtrl : public Window, public FontScaled
{
public:
    enum : uint32_t
    {
        BS_HIGHLIGHT = 0x1,
        BS_NOTIFY_STATE = 0x2,
        BS_UNDERLINE = 0x4,
    };
    enum : uint32_t
    {
        STATE_HOT = 0x1,
        STATE_PUSHED = 0x2,
        STATE_TOGGLED = 0x4,
    };

    ~ButtonCtrl() override;
    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_BUTTON; }
    void SetFontScale(bool enable, float screenWidth, float screenHeight) override;
    void GetTextExtent(int32_t& width, int32_t& height) override;
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    bool Command(uint32_t code, intptr_t p1, intptr_t p2) override;
    Window* CreateReference() override;
    bool CanFocus() override { return true; }
    bool HasFocus() override { return (m_dwState & STATE_HOT) != 0; }

    uint32_t m_dwExStyles = 0;
    uint32_t m_dwState = 0;
    Sprite* m_pFocusedSprite = nullptr;
    Sprite* m_pPushedSprite = nullptr;
    Sprite* m_pDisabledSprite = nullptr;
    int16_t m_LastMouse[2] = {-1, -1};

private:
    bool IsFocusedChild() const;
    void PlaySound(uint32_t sound);
};

class ImageCtrl : public Window
{
public:
    enum : uint32_t
    {
        IS_CLICK = 0x1,
        IS_CENTER = 0x2,
        IS_NATURAL = 0x4,
        IS_DRAG = 0x8,
        IS_SCALED = 0x10,
        IS_DBLCLICK = 0x20,
        IS_LISTENERDRAW = 0x40,
    };

    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_IMAGE; }
    void Scale(float fx, float fy) override;
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    bool Command(uint32_t code, intptr_t p1, intptr_t p2) override;
    Window* CreateReference() override;
    Sprite* GetDragSprite(int32_t mouseX, int32_t mouseY, int32_t& width, int32_t& height, int32_t& offset) override;

    float m_Rotation = 0.0f;
    uint32_t m_dwExStyles = 0;
    float m_ScaleX = 0.0f;
    float m_ScaleY = 0.0f;

private:
    void PictureSize(int32_t& width, int32_t& height) const;
};

class ProgressBarCtrl : public Window
{
public:
    int32_t GetClassKind() override { return UI_PROGRESSBAR; }
    void Draw(Server* server) override;
    bool Command(uint32_t code, intptr_t p1, intptr_t p2) override;
    Window* CreateReference() override;

    float m_Progress = 0.0f;
    int32_t m_BarInsetLeft = 0;
    int32_t m_BarInsetTop = 0;
    int32_t m_BarExtraWidth = 0;
    int32_t m_BarExtraHeight = 0;
    uint32_t m_dwBackColor = 0;
};

class TextCtrl : public Window, public FontScaled
{
public:
    int32_t GetClassKind() override { return UI_TEXT; }
    void SetFontScale(bool enable, float screenWidth, float screenHeight) override;
    void GetTextExtent(int32_t& width, int32_t& height) override;
    void Draw(Server* server) override;
    Window* CreateReference() override;
};

} // namespace Vesk::ui
