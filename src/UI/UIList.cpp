// The list control.
#include "UI/UIList.h"

#include <algorithm>
#include <cstring>

#include "Core/Log.h"
#include "Core/VScript.h"
#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIClip.h"
#include "UI/UIServer.h"

namespace Vesk::ui
{

ListCtrl::ListCtrl()
{
    m_FontScaleX = m_FontScaleY = 1.0f;
}

bool ListCtrl::Load(const VScriptBlock* bl)
{
    // The list's own keys are optional, and a null block is left for the base class to judge.
    if (bl != nullptr)
    {
        bl->GetBool("FormatWin", m_bFormatWin);
        bl->GetBool("ChatLike", m_bChatLike);
    }
    const bool ok = Window::Load(bl);
    if (ok)
        WarnUnloadedFont(*this);
    return ok;
}

void ListCtrl::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    SetScale(*this, enable, screenWidth, screenHeight);
}

// Gives 0 when nothing can be measured. Without a server AddText therefore finds every text narrow
// enough and does not wrap.
int32_t ListCtrl::Measure(Server* server, const char* text)
{
    int32_t w = 0, h = 0;
    if (server == nullptr || m_Font >= server->GetNumFonts() || text == nullptr || text[0] == '\0')
        return 0;
    MeasureText(*this, server, text, w, h);
    return w;
}

const ListLine& ListCtrl::GetLine(int32_t i) const
{
    const int32_t n = m_Lines.Size();
    return m_Lines[int32_t((int64_t(m_dwInsertItem) + i) % n)];
}

void ListCtrl::AddString(const char* text, uint32_t color, Server* server)
{
    ListLine line;
    line.m_Text.Assign(text != nullptr ? text : " ");
    line.m_Color = color;
    // The offset is worked out once, from the present width and font; later changes to them do not
    // move lines already added. Null text is stored as a space and gets no offset.
    if (m_dwTextFormat != 0 && text != nullptr)
    {
        const int32_t w = Measure(server, text);
        if (m_dwTextFormat & TF_HCENTER)
            line.m_Offset = (int32_t(m_Size.cx) - w) >> 1;
        else if (m_dwTextFormat & TF_RIGHT)
            line.m_Offset = int32_t(m_Size.cx) - w;
    }
    // A maximum of 0 lets the list grow without limit; otherwise the array is a ring in which the
    // newest line replaces the oldest.
    if (m_dwMaxItems == 0)
        m_Lines.Add(line);
    else
    {
        // The maximum may have been lowered since the last line, so the position is checked before
        // it is used.
        if (m_dwInsertItem >= m_dwMaxItems)
            m_dwInsertItem = 0;
        if (uint32_t(m_Lines.Size()) < m_dwMaxItems)
            m_Lines.Add(line);
        else
            m_Lines[int32_t(m_dwInsertItem)] = line;
        if (++m_dwInsertItem >= m_dwMaxItems)
            m_dwInsertItem = 0;
    }
    UpdateMetrics(server);
}

void ListCtrl::AddText(const char* text, uint32_t color, Server* server)
{
    if (!m_bFormatWin || text == nullptr)
    {
        AddString(text, color, server);
        return;
    }
    // Lines are cut by writing NULs into the text, hence a copy. Text beyond the scratch size is
    // dropped; the token buffer is as large, so any word fits.
    char scratch[kScratchSize];
    std::strncpy(scratch, text, kScratchSize - 1);
    scratch[kScratchSize - 1] = '\0';
    char token[kScratchSize];
    const int32_t cx = m_Size.cx;
    char* line = scratch;
    while (line[0] != '\0' && Measure(server, line) > cx)
    {
        char* p = line;
        int32_t sum = 0;
        bool first = true;
        for (;;)
        {
            // A token includes the spaces before its word, so the sum counts the gaps. In a width
            // of 100, words 40 wide with gaps of 5 give 40, 85 and 130: the line breaks before the
            // third word, and its leading space becomes the NUL.
            char* start = p;
            while (*p == ' ')
                ++p;
            while (*p != '\0' && *p != ' ')
                ++p;
            const size_t length = size_t(p - start);
            std::memcpy(token, start, length);
            token[length] = '\0';
            const int32_t w = Measure(server, token);
            sum += w;
            // A first word at least as wide as the list (or one that the measure of the whole
            // line disagrees about) gets a line of its own.
            if (first && (w >= cx || *p == '\0'))
            {
                if (*p == '\0')
                {
                    AddString(line, color, server);
                    return;
                }
                *p = '\0';
                AddString(line, color, server);
                line = p + 1;
                break;
            }
            // The end of the text also breaks here: the whole line was measured as too wide even
            // if the sum of its words fits, and moving the last word down makes sure the loop
            // advances.
            if (sum > cx || *p == '\0')
            {
                *start = '\0';
                AddString(line, color, server);
                line = start + 1;
                break;
            }
            first = false;
        }
    }
    // The rest that fits. An empty text also comes here and adds an empty line.
    AddString(line, color, server);
}

void ListCtrl::UpdateMetrics(Server* server)
{
    if (server == nullptr || m_Font >= server->GetNumFonts())
        return;
    const Font* font = server->GetFont(m_Font);
    const int32_t fontHeight = font != nullptr ? int32_t(font->m_LineHeight) : 0;
    if (m_dwStringHeight == 0 || m_dwStringHeight != fontHeight)
    {
        if (m_dwFlags & W_FONTSCALE)
            m_dwStringHeight = int32_t(int64_t(m_FontScaleY * float(server->GetHeight())));
        else
            m_dwStringHeight = fontHeight;
    }
    VESK_UI_CHECK(m_dwStringHeight != 0, "m_dwStringHeight != 0");
    if (m_dwStringHeight <= 0)
        m_dwStringHeight = 1;
    // One more than the whole lines that fit, for one cut off at the bottom: a height of 100 with
    // lines of 16 gives 7.
    m_VisibleLines = int32_t(uint32_t(m_Size.cy) / uint32_t(m_dwStringHeight) + 1);
    // In 64 bits, since height times count could overflow. Ten lines of 16 in a height of 100 give
    // a maximum scroll of 160 - 100 + 1 = 61.
    const int64_t content = int64_t(m_dwStringHeight) * m_Lines.Size();
    m_MaxScroll = content < m_Size.cy ? 0 : int32_t(content - m_Size.cy + 1);
    // A chat-like list jumps to its newest line with each line added, even if it was scrolled
    // back.
    if (m_bChatLike)
        m_Scroll = m_MaxScroll;
    UpdateView();
}

// Turns the scroll position, in pixels, into the range of lines for Draw, so it has to run after
// each change of m_Scroll.
void ListCtrl::UpdateView()
{
    // The paging methods can get here before UpdateMetrics has set a height, and it is the divisor
    // below.
    if (m_dwStringHeight <= 0)
        m_dwStringHeight = 1;
    if (m_Scroll < 0)
        m_Scroll = 0;
    if (m_Scroll > m_MaxScroll)
        m_Scroll = m_MaxScroll;
    // Whole lines and the pixels of the next one above the control, in integers: a quotient in
    // floating point can land just below a whole number and lose a pixel of the cut-off.
    const int32_t h = m_dwStringHeight;
    int32_t first = m_Scroll / h;
    if (m_Scroll % h < 0)
        --first; // towards minus infinity, for a negative maximum scroll
    // With a scroll of 61 and lines of 16, three lines are skipped and the fourth starts 13 pixels
    // above the control.
    m_FirstLine = first;
    m_FirstLineOffset = m_Scroll - first * h;
    // One line beyond the visible count, because lines can be cut off at both top and bottom.
    m_EndLine = std::min(m_FirstLine + m_VisibleLines + 1, m_Lines.Size());
}

void ListCtrl::ScrollHome()
{
    m_Scroll = 0;
    UpdateView();
}

void ListCtrl::ScrollEnd()
{
    m_Scroll = m_MaxScroll;
    UpdateView();
}

void ListCtrl::PageUp()
{
    // Pages by the control's height without a range test; UpdateView clamps the result.
    m_Scroll -= m_Size.cy;
    UpdateView();
}

void ListCtrl::PageDown()
{
    m_Scroll += m_Size.cy;
    UpdateView();
}

void ListCtrl::Draw(Server* server)
{
    const int32_t n = m_Lines.Size();
    if (n == 0 || m_Font >= server->GetNumFonts())
        return;
    // Maps to a slot as GetLine does; the test for an empty list above keeps the divisor from
    // being 0.
    int32_t index = int32_t((int64_t(m_dwInsertItem) + m_FirstLine) % n);
    const int32_t count = m_EndLine - m_FirstLine;
    int32_t y = m_ScreenPos.y - m_FirstLineOffset;
    // A chat that does not fill the control sits at its bottom: three lines of 16 in a height of
    // 100 start 52 pixels down.
    if (m_bChatLike && n < m_VisibleLines)
        y += int32_t(m_Size.cy) - n * m_dwStringHeight;
    ScissorClip clip(server, m_ScreenPos.x, m_ScreenPos.y, m_Size.cx, m_Size.cy);
    const bool scaled = (m_dwFlags & W_FONTSCALE) != 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const ListLine& line = m_Lines[index];
        // The line gives the colour and the window's text colour the alpha, so all lines fade with
        // the window.
        const uint32_t color = (line.m_Color & 0x00FFFFFFu) | (m_dwTextColor & 0xFF000000u);
        const int32_t x = m_ScreenPos.x + line.m_Offset;
        if (scaled)
        {
            server->m_TextScaleX = m_FontScaleX;
            server->m_TextScaleY = m_FontScaleY;
            server->DrawTextScaled(m_Font, float(x) / float(server->GetWidth()), float(y) / float(server->GetHeight()),
                                   color, line.m_Text.Get());
        }
        else
            server->DrawText(m_Font, float(x), float(y), color, line.m_Text.Get());
        y += m_dwStringHeight;
        if (++index >= n)
            index = 0;
    }
}

Window* ListCtrl::CreateReference()
{
    // The copy takes over the two modes but starts with no lines.
    ListCtrl* w = new ListCtrl();
    RefBaseWindow(w);
    w->m_bFormatWin = m_bFormatWin;
    w->m_bChatLike = m_bChatLike;
    return w;
}

} // namespace Vesk::ui
