// The rich-text control.
#include "UI/UIRichText.h"

#include <algorithm>
#include <cstring>

#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/VScript.h"
#include "Platform/Rect.h"
#include "RenderSystem/RenderServer.h"
#include "UI/Font.h"
#include "UI/RichText.h"
#include "UI/UICheck.h"
#include "UI/UIScrollBar.h"
#include "UI/UIServer.h"
#include "resvault/resvault.h"

namespace Vesk::ui
{

namespace
{

// Shows one rich-text page at a time inside a window. LoadRichText reads and lays out a page,
// keeps the replaced one as the previous page and resets the scroll state; Draw then blends the
// two and releases the previous page when the fade ends. While a previous page exists, links and
// the back, home and load commands do nothing. Scrolling arrives through Command from the linked
// bar, and UpdateScroll turns the position into the offset that Draw uses. OnInput looks up the
// bar, tracks the link under the pointer and passes clicks to ActivateLink.
constexpr int32_t kScrollLineStep = 4;

// A missing key or one of the wrong type leaves out as it was, so the caller's current value
// serves as the default.
void ReadInt(const VScriptBlock* bl, const char* name, int32_t& out)
{
    const VScriptKey* k = bl->GetKey(name);
    if (k == nullptr)
        return;
    if (k->CheckArgs("i"))
        out = k->GetInt(0);
    else
        LogPrintf("WARNING: Window key '%s' is not \"i\", ignored", name);
}

} // namespace

RichTextCtrl::~RichTextCtrl()
{
    if (m_Text != nullptr)
        m_Text->Release();
    // Still set when the control is destroyed in the middle of a fade.
    if (m_PrevText != nullptr)
        m_PrevText->Release();
}

bool RichTextCtrl::Load(const VScriptBlock* bl)
{
    if (bl != nullptr)
    {
        ReadInt(bl, "ScrollID", m_ScrollID);
        // Colours pass through a signed integer because that is what ReadInt handles; the casts
        // keep the bits, so 0xFFFFFFFF goes in as -1 and comes back unchanged when the key is
        // missing.
        int32_t c = int32_t(m_LinkColor);
        ReadInt(bl, "LinkColor", c);
        m_LinkColor = uint32_t(c);
        c = int32_t(m_LinkSelectColor);
        ReadInt(bl, "LinkSelectColor", c);
        m_LinkSelectColor = uint32_t(c);
    }
    return Window::Load(bl);
}

// The two alignment bits together mean justified text, so that case has to be tested before the
// single bits.
int32_t RichTextCtrl::AlignmentOf(uint32_t textFormat)
{
    const bool right = (textFormat & TF_RIGHT) != 0, centre = (textFormat & TF_HCENTER) != 0;
    if (right && centre)
        return RTALIGN_JUSTIFY;
    if (right)
        return RTALIGN_RIGHT;
    return centre ? RTALIGN_CENTER : RTALIGN_LEFT;
}

// Stores the font's line height as a fraction of the screen, such as 16 / 800 = 0.02 across. The
// page on show is not laid out again; LoadRichText reads the flag and factors for the next page.
void RichTextCtrl::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    if (!enable)
    {
        m_dwFlags &= ~W_FONTSCALE;
        return;
    }
    VESK_UI_CHECK(g_sgUI != nullptr, "g_sgUI");
    VESK_UI_CHECK(screenWidth > 0.0f, "screenWidth>0.0f");
    VESK_UI_CHECK(screenHeight > 0.0f, "screenHeight>0.0f");
    // Written as !(x > 0) so that a NaN is refused along with zero and negative sizes. The flag is
    // set after these tests, so a refused call changes nothing.
    if (g_sgUI == nullptr || !(screenWidth > 0.0f) || !(screenHeight > 0.0f) || m_Font >= g_sgUI->GetNumFonts())
        return;
    const float lineHeight = float(g_sgUI->GetFont(m_Font)->m_LineHeight);
    m_dwFlags |= W_FONTSCALE;
    m_TextScaleX = lineHeight / screenWidth;
    m_TextScaleY = lineHeight / screenHeight;
}

bool RichTextCtrl::LoadRichText(const char* path, bool push)
{
    if (path == nullptr)
        return false;
    auto* page = new RichText();
    BufString<64, 0> resolved;
    // The new page is read before any member changes, so a failure leaves the shown page, history
    // and scroll position as they were.
    if (!page->LoadFile(ResolvePathTo(path, resolved)))
    {
        page->Release();
        return false;
    }
    if (m_Text != nullptr)
    {
        if (push)
            m_History.Add(BufString<32, 0>(m_Text->GetFileName()));
        // A load that comes during a fade drops the oldest page at once; the page that was fading
        // in becomes the one fading out. The reference held by m_Text moves to m_PrevText without
        // a new count.
        if (m_PrevText != nullptr)
            m_PrevText->Release();
        m_PrevText = m_Text;
        // The old page keeps its own offset and height, because UpdateScroll below overwrites the
        // current ones for the new page.
        m_PrevDrawScroll = m_DrawScroll;
        m_PrevDrawHeight = m_DrawHeight;
        m_Fade = 0.0f;
        if (m_Listener != nullptr)
            SendEvent(RTE_PAGECHANGED, 0, 0);
    }
    m_Text = page;
    page->SetDefaultColor(m_dwTextColor);
    // Scaling is set before Format, since the text height read afterwards depends on the layout.
    if (m_dwFlags & W_FONTSCALE)
        page->SetScaling(true, m_TextScaleX, m_TextScaleY, m_SpriteScale);
    page->Format(m_Size.cx, AlignmentOf(m_dwTextFormat), m_Font);
    page->SetLinkColors(m_LinkColor, m_LinkSelectColor);
    m_TextHeight = page->GetTextHeight();
    // A page 500 high in a box 200 high scrolls from 0 to 300; a page that fits gets 0, which also
    // disables the bar.
    m_MaxScroll = m_TextHeight >= int32_t(m_Size.cy) ? m_TextHeight - int32_t(m_Size.cy) : 0;
    m_FocusedLink = -1;
    m_ScrollPos = 0;
    UpdateScroll();
    SetUpScrollBar();
    return true;
}

// Gives the bar the new range and puts it at the top. SetScrollInfo sends no notification, so this
// does not come back through Command.
void RichTextCtrl::SetUpScrollBar()
{
    if (m_ScrollBar == nullptr)
        return;
    ScrollInfo info = {};
    info.cbSize = sizeof(info);
    info.fMask = 0x17;
    info.nMin = 0;
    info.nMax = m_MaxScroll;
    info.nPage = m_Size.cy;
    info.nPos = 0;
    info.nLine = m_TextHeight;
    m_ScrollBar->SetScrollInfo(&info);
    // Set directly because SetScrollInfo does not read nLine.
    m_ScrollBar->m_LineStep = kScrollLineStep;
}

// Brings the position into 0..m_MaxScroll and negates it for drawing: position 120 draws the page
// at offset -120. Hover state is dropped because the links have moved under the pointer; the next
// OnInput finds it again.
void RichTextCtrl::UpdateScroll()
{
    if (m_Text == nullptr)
        return;
    m_ScrollPos = std::clamp(m_ScrollPos, 0, m_MaxScroll);
    m_DrawScroll = -m_ScrollPos;
    m_DrawHeight = m_Size.cy;
    m_FocusedLink = -1;
    m_Text->ResetLinkStates();
}

void RichTextCtrl::ActivateLink(const char* target)
{
    if (std::strcmp(target, kBackTarget) == 0)
    {
        Command(RTC_BACK, 0, 0);
        return;
    }
    // Targets come from page files: they stay inside the data roots.
    if (!VFS_IsSafeName(target))
    {
        LogPrintf("WARNING: rich text link '%s' leaves the data folders, not followed", target);
        return;
    }
    LoadRichText(target, true);
}

bool RichTextCtrl::Command(uint32_t code, intptr_t p1, intptr_t p2)
{
    switch (code)
    {
    case SBE_VERTICAL:
        if (m_Text != nullptr)
        {
            m_ScrollPos = int32_t(p1);
            UpdateScroll();
        }
        return true;
    case RTC_BACK:
        // Loads the newest entry without pushing the page being left, then removes it: with
        // history A, B and C on show, B appears and A remains. Ignored during a fade.
        if (m_History.Size() > 0 && m_PrevText == nullptr)
        {
            const BufString<32, 0> page = m_History[m_History.Size() - 1];
            LoadRichText(page.Get(), false);
            m_History.Remove(m_History.Size() - 1);
        }
        return true;
    case RTC_HOME:
        // Goes to the oldest entry and empties the history: with A, B stored and C on show, A
        // appears with nothing to go back to.
        if (m_History.Size() > 0 && m_PrevText == nullptr)
        {
            const BufString<32, 0> page = m_History[0];
            LoadRichText(page.Get(), false);
            m_History.Clear();
        }
        return true;
    case RTC_LOAD:
        if (m_PrevText == nullptr && p1 != 0)
            LoadRichText(reinterpret_cast<const char*>(p1), p2 != 0);
        return true;
    case RTC_CLEARHISTORY:
        if (m_History.Size() > 0)
            m_History.Clear();
        return true;
    default:
        return Window::Command(code, p1, p2);
    }
}

// Draws a line one pixel high just below each rectangle of a link; a link wrapped over several
// lines has several rectangles.
void RichTextCtrl::Underline(Server* server, RichText* page, uint32_t color)
{
    for (int32_t i = 0; i < page->GetNumLinks(); ++i)
    {
        const RichText::TextLink& l = page->GetLink(i);
        if (!l.Visible)
            continue;
        for (int32_t r = 0; r < l.NumRects; ++r)
            server->DrawRect(float(l.Rects[r].left), float(l.Rects[r].bottom), float(l.Rects[r].right),
                             float(l.Rects[r].bottom + 1), color);
    }
}

void RichTextCtrl::Draw(Server* server)
{
    if (m_Skin != nullptr)
        m_Skin->Draw(server, this);
    if (m_Text == nullptr || server == nullptr)
        return;
    const int32_t sx = m_ScreenPos.x, sy = m_ScreenPos.y;
    // Queued drawing is flushed before the scissor state changes, and again before it is switched
    // off at the end, so that the scissor applies to this control's drawing alone.
    server->Flush();
    server->PushTextClip(sx, sy, sx + m_Size.cx, sy + m_Size.cy);
    const Server::TextClip& clip = server->m_TextClip;
    IDirect3DDevice9* device = server->m_Renderer != nullptr ? server->m_Renderer->GetDevice() : nullptr;
    if (device != nullptr)
    {
        // A clip that ends before it starts becomes an empty rectangle instead of an inverted one.
        const RECT r = {clip.left, clip.top, std::max(clip.left, clip.right), std::max(clip.top, clip.bottom)};
        device->SetScissorRect(&r);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    }

    const uint32_t a = m_dwTextColor >> 24;
    uint32_t underlineAlpha = a;
    if (m_PrevText != nullptr)
    {
        // Advances by frame time, so the length of the fade does not depend on the frame rate.
        // With text alpha 128 and m_Fade 0.25 the old page is drawn at 96 and the new one at 32.
        m_Fade = std::min(1.0f, m_Fade + kFadeSpeed * server->m_fFrameTime);
        m_PrevText->Draw(server, sx, sy, m_PrevDrawScroll, m_PrevDrawHeight, uint8_t(float(a) * (1.0f - m_Fade)));
        m_Text->Draw(server, sx, sy, m_DrawScroll, m_DrawHeight, uint8_t(float(a) * m_Fade));
        underlineAlpha = uint32_t(float(a) * m_Fade);
        if (m_Fade >= 1.0f)
        {
            // Clearing m_PrevText is what lets links and page commands work again.
            m_PrevText->Release();
            m_PrevText = nullptr;
        }
    }
    else
        m_Text->Draw(server, sx, sy, m_DrawScroll, m_DrawHeight, uint8_t(a));

    // The link colour gives the RGB and the text colour the alpha, so underlines fade in together
    // with the new page.
    Underline(server, m_Text, (m_Text->GetLinkColor() & 0x00FFFFFFu) | (underlineAlpha << 24));
    if (m_FocusedLink != -1)
    {
        VESK_UI_CHECK(m_FocusedLink < m_Text->GetNumLinks(), "m_FocusedLink<m_Text->GetNumLinks()");
        if (m_FocusedLink >= 0 && m_FocusedLink < m_Text->GetNumLinks())
        {
            const RichText::TextLink& l = m_Text->GetLink(m_FocusedLink);
            const uint32_t c = (m_Text->GetLinkSelectColor() & 0x00FFFFFFu) | (a << 24);
            for (int32_t r = 0; r < l.NumRects; ++r)
                server->DrawRect(float(l.Rects[r].left), float(l.Rects[r].bottom), float(l.Rects[r].right),
                                 float(l.Rects[r].bottom + 1), c);
        }
    }
    server->Flush();
    server->PopTextClip();
    if (device != nullptr)
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
}

void RichTextCtrl::Play(uint32_t sound)
{
    if (m_Sounds != nullptr && m_Sounds->SoundPlayer != nullptr)
        m_Sounds->SoundPlayer(sound);
}

void RichTextCtrl::OnInput(InputInfo* input, Server* server)
{
    (void)server;
    if (input == nullptr)
        return;
    // The bar is a sibling, so it is looked up at the first input instead of in Load. The search
    // is made once: the ID is cleared even when nothing suitable was found. A page loaded earlier
    // passes its range to the bar here.
    if (m_ScrollID != 0 && m_ScrollBar == nullptr)
    {
        Window* found = m_Parent != nullptr ? m_Parent->FindChildById(m_ScrollID) : nullptr;
        if (found != nullptr && found->GetClassKind() == UI_SCROLLBAR)
        {
            m_ScrollBar = static_cast<ScrollBarCtrl*>(found);
            m_ScrollBar->m_pTarget = this;
            if (m_Text != nullptr)
                SetUpScrollBar();
        }
        m_ScrollID = 0;
    }
    if (m_Text != nullptr && m_PrevText == nullptr)
    {
        const int32_t before = m_FocusedLink;
        m_FocusedLink = -1;
        const int32_t mx = input->m_MouseX, my = input->m_MouseY;
        for (int32_t i = 0; i < m_Text->GetNumLinks(); ++i)
        {
            RichText::TextLink& l = m_Text->GetLink(i);
            if (!l.Visible)
                continue;
            bool hit = false;
            for (int32_t r = 0; r < l.NumRects && !hit; ++r)
                hit = mx >= l.Rects[r].left && mx < l.Rects[r].right && my >= l.Rects[r].top && my < l.Rects[r].bottom;
            // The first link hit takes the click. The loop must end here, because following the
            // link can replace m_Text and with it the links being walked.
            if (hit && (input->m_Events & IE_LBUTTONDOWN))
            {
                // The page may change under the link: its target is taken first.
                char target[RichText::kTargetSize];
                std::memcpy(target, l.Target, sizeof(target));
                target[sizeof(target) - 1] = '\0';
                ActivateLink(target);
                if (m_Sounds != nullptr)
                    Play(m_Sounds->Click);
                return;
            }
            if (hit)
                m_FocusedLink = i;
            l.Hovered = hit ? 1 : 0;
        }
        // Compares with the link focused before this call, so resting on a link plays nothing;
        // moving straight from one link to another plays the hover-on sound.
        if (m_Sounds != nullptr && m_FocusedLink != before)
            Play(m_FocusedLink != -1 ? m_Sounds->HoverOn : m_Sounds->HoverOff);
    }
    // Inside: within the box or a dirty rectangle, the left and top edges outside.
    if ((input->m_Events & IE_RBUTTONDOWN) && m_Listener != nullptr && HitTest(input->m_MouseX, input->m_MouseY))
        SendEvent(RTE_RBUTTONDOWN, 0, 0);
}

// The new control gets the settings but no page and no history; it needs its own LoadRichText.
Window* RichTextCtrl::CreateReference()
{
    auto* w = new RichTextCtrl();
    RefBaseWindow(w);
    w->m_ScrollID = m_ScrollID;
    w->m_LinkColor = m_LinkColor;
    w->m_LinkSelectColor = m_LinkSelectColor;
    return w;
}

} // namespace Vesk::ui
