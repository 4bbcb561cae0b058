// The rich-text control: shows rich-text pages laid out for its width, font and text format,
// clipped to its rectangle with a vertical scroll position that a sibling scroll bar can drive.
// Links are underlined, the one under the pointer is highlighted and a click follows it; the
// control keeps the names of earlier pages for going back and cross-fades from the old page to
// the new one in half a second. Main thread only.
#pragma once

#include "Core/Array.h"
#include "Core/BufString.h"
#include "UI/UIWindow.h"

namespace Vesk::ui
{

class RichText;
class ScrollBarCtrl;

// Rich-text commands and events.
enum : uint32_t
{
    RTC_BACK = 2701,
    RTC_HOME = 2702,
    RTC_LOAD = 2703,
    RTE_PAGECHANGED = 2704,
    RTC_CLEARHISTORY = 2705,
    RTE_RBUTTONDOWN = 2707,
};

class RichTextCtrl : public Window
{
public:
    // The link target that goes back a page.
    static constexpr const char* kBackTarget = "$back";
    static constexpr float kFadeSpeed = 2.0f;

    RichTextCtrl() = default;
    ~RichTextCtrl() override;

    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_RICHTEXT; }
    void SetFontScale(bool enable, float screenWidth, float screenHeight) override;
    void Draw(Server* server) override;
    void OnInput(InputInfo* input, Server* server) override;
    bool Command(uint32_t code, intptr_t p1, intptr_t p2) override;
    Window* CreateReference() override;

    // Loads a page (a resolved name); push: the shown page's name goes to the history. False, with
    // nothing changed, when the page cannot be read.
    bool LoadRichText(const char* path, bool push);
    // What a click on a link does: "$back" goes back, a safe page name is loaded and pushed.
    void ActivateLink(const char* target);

    RichText* GetPage() const { return m_Text; }
    bool IsFading() const { return m_PrevText != nullptr; }
    int32_t GetHistorySize() const { return m_History.Size(); }
    const char* GetHistory(int32_t i) const { return m_History[i].Get(); }
    int32_t GetScrollPos() const { return m_ScrollPos; }
    int32_t GetMaxScroll() const { return m_MaxScroll; }
    float GetFade() const { return m_Fade; }
    // The layout alignment of a text format.
    static int32_t AlignmentOf(uint32_t textFormat);

    int32_t m_ScrollID = 0;
    ScrollBarCtrl* m_ScrollBar = nullptr;
    int32_t m_FocusedLink = -1;
    uint32_t m_LinkColor = 0xFFFFFFFFu;
    uint32_t m_LinkSelectColor = 0xFF0000FFu;

private:
    void UpdateScroll();
    void SetUpScrollBar();
    void Underline(Server* server, RichText* page, uint32_t color);
    void Play(uint32_t sound);

    RichText* m_Text = nullptr;
    int32_t m_DrawScroll = 0;
    int32_t m_DrawHeight = 0;
    int32_t m_TextHeight = 0;
    int32_t m_MaxScroll = 0;
    int32_t m_ScrollPos = 0;
    float m_Fade = 0.0f;
    RichText* m_PrevText = nullptr;
    int32_t m_PrevDrawScroll = 0;
    int32_t m_PrevDrawHeight = 0;
    Array<BufString<32, 0>> m_History{16};
    float m_TextScaleX = 1.0f;
    float m_TextScaleY = 1.0f;
    float m_SpriteScale = 1.0f;
};

} // namespace Vesk::ui
