// The edit control.
#include "UI/UIEdit.h"

#include <cstdlib>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/Timer.h"
#include "Core/VScript.h"
#include "UI/UICheck.h"
#include "UI/UIClip.h"
#include "UI/UIServer.h"

namespace Vesk::ui
{

namespace
{

// The first two are compared with the input's key, kCharBackspace with its character; the two
// numberings are unrelated.
constexpr uint16_t kKeyBackspace = 14;
constexpr uint16_t kKeyDelete = 211;
constexpr uint16_t kCharBackspace = 8;
// In seconds, for one phase: the caret is on this long, then off as long.
constexpr float kCaretPhase = 0.25f;

} // namespace

// Reserving here gives the control a text buffer from the start, which OnInput and Draw need to do
// anything.
EditCtrl::EditCtrl()
{
    m_FontScaleX = m_FontScaleY = 1.0f;
    Reserve(false);
}

void EditCtrl::Reserve(bool keep)
{
    if (m_MaxSymbols <= 0)
        return;
    // A buffer that is large enough is reused. The default limit of 255 allocates 259 bytes, which
    // serve up to a limit of 257.
    if (m_strWindowText != nullptr && m_TextBufSize >= m_MaxSymbols + 2)
    {
        if (!keep)
            m_strWindowText[0] = '\0';
        return;
    }
    const int32_t size = m_MaxSymbols + 4;
    char* text = static_cast<char*>(std::malloc(size_t(size)));
    VESK_ASSERT_TEXT(text != nullptr, "m_strWindowText != NULL");
    text[0] = '\0';
    if (keep && m_strWindowText != nullptr)
    {
        // The old text is copied before its buffer is freed, and the NUL is written by hand
        // because strncpy adds none when it fills the limit.
        std::strncpy(text, m_strWindowText, size_t(m_MaxSymbols));
        text[m_MaxSymbols] = '\0';
    }
    std::free(m_strWindowText);
    m_strWindowText = text;
    // Has to change together with the pointer: OnInput and Draw trust it as the bound for their
    // writes.
    m_TextBufSize = size;
}

// Empties the text when the limit is above 0. With 0 the buffer and text stay, and OnInput then
// takes no characters but still deletes.
void EditCtrl::SetMaxSymbols(int32_t m)
{
    VESK_UI_CHECK(m >= 0, "m >= 0");
    if (m < 0)
        return;
    m_MaxSymbols = m;
    Reserve(false);
}

bool EditCtrl::Load(const VScriptBlock* bl)
{
    VESK_UI_CHECK(bl != nullptr, "bl");
    if (bl == nullptr)
        return false;
    // Read before Window::Load, since SetMaxSymbols clears the text and would wipe whatever the
    // base load put there.
    if (const VScriptKey* k = bl->GetKey("maxTextLength"))
    {
        if (!k->CheckArgs("i"))
            LogPrintf("WARNING: Window key 'maxTextLength' is not \"i\", ignored");
        else if (k->GetInt(0) < 0)
            LogPrintf("WARNING: Window key 'maxTextLength' is negative (%d), ignored", k->GetInt(0));
        else
            SetMaxSymbols(k->GetInt(0));
    }
    bl->GetBool("numeric", m_bNumeric);
    const bool ok = Window::Load(bl);
    WarnUnloadedFont(*this);
    return ok;
}

void EditCtrl::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    SetScale(*this, enable, screenWidth, screenHeight);
}

void EditCtrl::OnInput(InputInfo* input, Server* server)
{
    (void)server;
    if (m_strWindowText == nullptr)
        return;
    if (m_bActive)
    {
        const size_t length = std::strlen(m_strWindowText);
        const uint16_t c = input->m_Char;
        // Characters below 32 are control codes. The second length test keeps room for the new
        // character, the caret's underscore and the NUL even if the buffer is smaller than the
        // limit calls for.
        if (c >= 32 && length < size_t(m_MaxSymbols) && length + 2 < size_t(m_TextBufSize) &&
            (!m_bNumeric || (c >= '0' && c <= '9')))
        {
            m_strWindowText[length] = char(c & 0xFF);
            m_strWindowText[length + 1] = '\0';
        }
        // One condition for keys and character, so an input that carries both removes a single
        // character.
        if (input->m_Key == kKeyDelete || input->m_Key == kKeyBackspace || c == kCharBackspace)
        {
            const size_t now = std::strlen(m_strWindowText);
            if (now > 0)
                m_strWindowText[now - 1] = '\0';
        }
    }
    // Handled after the typing, so a character that arrives with the click still goes by the
    // former state. A press outside gives up the keyboard.
    if (input->m_Events & IE_LBUTTONDOWN)
        m_bActive = HitTest(input->m_MouseX, input->m_MouseY);
}

void EditCtrl::Draw(Server* server)
{
    if (m_strWindowText == nullptr || m_Font >= server->GetNumFonts())
        return;
    const int32_t sx = m_ScreenPos.x, sy = m_ScreenPos.y, cx = m_Size.cx, cy = m_Size.cy;
    ScissorClip clip(server, sx, sy, cx, cy);

    const int32_t now = TruncToInt(GlobalTimer::GetTime() * 1000.0f);
    if (m_CaretTime < 0)
    {
        m_bCaretOn = true;
        m_CaretTime = now;
    }
    else if (float(std::abs(now - m_CaretTime)) * 0.001f > kCaretPhase)
    {
        m_bCaretOn = !m_bCaretOn;
        m_CaretTime = now;
    }

    const size_t length = std::strlen(m_strWindowText);
    // With a caret height of 0 the caret is an underscore put into the text buffer itself for the
    // time of this draw.
    const bool underscore = m_bActive && m_CaretHeight == 0 && length + 2 <= size_t(m_TextBufSize);
    if (underscore)
    {
        m_strWindowText[length] = '_';
        m_strWindowText[length + 1] = '\0';
    }
    int32_t tw = 0, th = 0;
    // Measured with the underscore in both phases, so that centred or right-aligned text does not
    // jump as the caret blinks.
    Measure(*this, tw, th);
    int32_t ox = 0, oy = 0;
    // Text that is too wide gets a negative offset that keeps its end in view: 130 in a box of 100
    // starts at -30, and the scissor cuts off the front.
    if (tw > cx)
        ox = cx - tw;
    else if (m_dwTextFormat & TF_RIGHT)
        ox = cx - tw;
    else if (m_dwTextFormat & TF_HCENTER)
        ox = (cx - tw) >> 1;
    if (th < cy)
    {
        if (m_dwTextFormat & TF_VCENTER)
            oy = (cy - th) >> 1;
        else if (m_dwTextFormat & TF_BOTTOM)
            oy = cy - th;
    }
    if (underscore && !m_bCaretOn)
        m_strWindowText[length] = '\0';
    const int32_t tx = sx + ox, ty = sy + oy;
    if (m_dwFlags & W_FONTSCALE)
    {
        server->m_TextScaleX = m_FontScaleX;
        server->m_TextScaleY = m_FontScaleY;
        // Scaled text takes its position as a fraction of the server's size: x 400 of 800 is
        // passed as 0.5.
        server->DrawTextScaled(m_Font, float(tx) / float(server->GetWidth()), float(ty) / float(server->GetHeight()),
                               m_dwTextColor, m_strWindowText);
    }
    else
        server->DrawText(m_Font, float(tx), float(ty), m_dwTextColor, m_strWindowText);
    // Ended before the bar caret is drawn, because with a text too wide that caret starts right at
    // the control's edge and would be cut off.
    clip.EndScissor();
    // Takes the underscore out again; left in, it would become part of the text.
    m_strWindowText[length] = '\0';
    if (m_CaretHeight > 0 && m_bActive && m_bCaretOn)
    {
        int32_t uw = 0, uh = 0;
        server->GetTextExtentPixels(m_Font, "_", uw, uh);
        const float x = float(tx + tw);
        server->DrawRect(x, float(sy + th - m_CaretHeight), x + float(uw), float(sy + th), m_dwTextColor);
    }
}

Window* EditCtrl::CreateReference()
{
    EditCtrl* w = new EditCtrl();
    RefBaseWindow(w);
    w->m_MaxSymbols = m_MaxSymbols;
    // Needs the limit copied above, and keeps any text that RefBaseWindow has put into the buffer.
    w->Reserve(true);
    w->m_bNumeric = m_bNumeric;
    w->m_CaretHeight = m_CaretHeight;
    // The copy takes typing at once, without a click, until a left press outside it.
    w->m_bActive = true;
    return w;
}

} // namespace Vesk::ui
