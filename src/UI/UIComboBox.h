// The combo box: shows its selected item and a drop-down button; a click opens a list of all its
// items below it, a click on an item selects it and closes the list, Escape or a click elsewhere
// closes it. While its list is open it holds the server's capture (the other controls then
// leave the mouse alone) and it is drawn after every other window, so that the list lies on top.
#pragma once

#include "Core/Array.h"
#include "Core/BufString.h"
#include "UI/UIControls.h"

namespace Vesk::ui
{

// Combo-box events.
enum : uint32_t
{
    CBE_SELECTED = 3900,
    CBE_DROPPED = 3901,
};

struct ComboItem
{
    BufString<32, 0> m_Text;
    int32_t m_Value = 0;
};

class ComboBoxCtrl : public Window, public FontScaled
{
public:
    enum : int32_t
    {
        BUTTON_NORMAL = 0,
        BUTTON_FOCUSED = 1,
        BUTTON_PUSHED = 2,
        BUTTON_DISABLED = 3,
    };

    ~ComboBoxCtrl() override;
    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_COMBOBOX; }
    void Scale(float fx, float fy) override;
    void SetFontScale(bool enable, float screenWidth, float screenHeight) override;
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    Window* CreateReference() override;

    void AddItem(const char* text, int32_t value);
    // Erases every item; the selection is the owner's to set again.
    void ResetContent();
    void SetSelection(int32_t index) { m_SelectedItem = m_HotItem = index; }
    int32_t GetSelection() const { return m_SelectedItem; }
    int32_t GetNumItems() const { return m_Items.Size(); }
    const ComboItem& GetItem(int32_t i) const { return m_Items[i]; }
    void LayoutButton();
    void UpdateDropMetrics(Server* server);
    bool IsDropped() const { return m_bDropped; }

    Sprite* m_ButtonSprites[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t m_ButtonState = BUTTON_NORMAL;
    WindowPoint m_ButtonSize = {16, 16};
    WindowPoint m_ButtonOffset = {0, 0};
    WindowPoint m_ButtonPos = {0, 0};
    bool m_bButtonRight = true;
    int32_t m_DropSize = 0;
    int32_t m_DropHeight = 0;
    int32_t m_ItemMargin = 1;
    int32_t m_TextInsetX = 3;
    int32_t m_ListInsetY = 3;
    Array<ComboItem> m_Items{8};
    bool m_bDropped = false;
    bool m_bMetricsDirty = true;
    int32_t m_HighlightInset = 0;
    int32_t m_HotItem = -1;
    uint32_t m_dwHighlightColor = 0x80000000u;
    int32_t m_SelectedItem = -1;
    uint32_t m_dwBackColor = 0;
    uint32_t m_dwBorderColor = 0;

private:
    int32_t ItemHeight(Server* server);
    void Close(Server* server, bool sound);
    void PlayClick();
    void DrawList(Server* server);
    uint32_t FadedAlpha(uint32_t alpha) const;
};

} // namespace Vesk::ui
