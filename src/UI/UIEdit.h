// The edit control: a one-line text entry field. Clicked, it takes the keyboard; typed
// characters go to the end of its text and Backspace or Delete remove the last one; it draws its
// text with a blinking caret, keeping the end of a long text in view. The text lives in the
// window's own text buffer, which always has room for the largest text, the caret and the NUL.
#pragma once

#include "UI/UIControls.h"

namespace Vesk::ui
{

class EditCtrl : public Window, public FontScaled
{
public:
    static constexpr int32_t kDefaultMaxSymbols = 255;

    EditCtrl();
    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_EDIT; }
    void SetFontScale(bool enable, float screenWidth, float screenHeight) override;
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    Window* CreateReference() override;

    void SetMaxSymbols(int32_t m);
    void SetActive(bool active) { m_bActive = active; }

    int32_t m_MaxSymbols = kDefaultMaxSymbols;
    bool m_bActive = false;
    bool m_bNumeric = false;
    int32_t m_CaretTime = -1;
    bool m_bCaretOn = false;
    uint8_t m_CaretHeight = 0;

private:
    // Gives the buffer room for m_MaxSymbols + 2 bytes, keeping the text when keep is true.
    void Reserve(bool keep);
};

} // namespace Vesk::ui
