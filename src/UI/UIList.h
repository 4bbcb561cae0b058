// The list control: lines of coloured text, like a log. Lines are added at the end, long texts
// can be wrapped at word boundaries, the number of lines can be bounded (the oldest line is then
// overwritten), the view scrolls by pixels under program control, and a chat-like list fills from
// the bottom and sticks to its newest line. It takes no input itself.
#pragma once

#include "Core/Array.h"
#include "Core/BufString.h"
#include "UI/UIControls.h"

namespace Vesk::ui
{

struct ListLine
{
    BufString<32, 0> m_Text;
    uint32_t m_Color = 0;
    int32_t m_Offset = 0;
};

class ListCtrl : public Window, public FontScaled
{
public:
    // AddText wraps at most this many characters of a text, less the NUL.
    static constexpr size_t kScratchSize = 2048;

    ListCtrl();
    bool Load(const VScriptBlock* bl) override;
    int32_t GetClassKind() override { return UI_LISTBOX; }
    void SetFontScale(bool enable, float screenWidth, float screenHeight) override;
    void Draw(Server* server) override;
    Window* CreateReference() override;

    void AddString(const char* text, uint32_t color, Server* server);
    void AddText(const char* text, uint32_t color, Server* server);
    void UpdateMetrics(Server* server);
    void UpdateView();
    void ScrollHome();
    void ScrollEnd();
    void PageUp();
    void PageDown();
    void SetMaxItems(uint32_t maxItems) { m_dwMaxItems = maxItems; }
    int32_t GetNumLines() const { return m_Lines.Size(); }
    // The line at a display index (0 the oldest).
    const ListLine& GetLine(int32_t i) const;

    Array<ListLine> m_Lines{16};
    uint32_t m_dwMaxItems = 0;
    uint32_t m_dwInsertItem = 0;
    bool m_bFormatWin = true;
    int32_t m_VisibleLines = 0;
    int32_t m_MaxScroll = 0;
    int32_t m_Scroll = 0;
    int32_t m_dwStringHeight = 1;
    int32_t m_FirstLine = 0;
    int32_t m_EndLine = 0;
    int32_t m_FirstLineOffset = 0;
    bool m_bChatLike = false;

private:
    int32_t Measure(Server* server, const char* text);
};

} // namespace Vesk::ui
