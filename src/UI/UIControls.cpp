// Buttons, images, progress bars and texts.
#include "UI/UIControls.h"

#include <cmath>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

// Puts a sprite into a slot that owns one reference to what it holds, so each write to such a slot
// has to go through here to keep the count right. A null sprite just empties the slot, which is
// how ~ButtonCtrl gives up its three.
void TakeSprite(Sprite*& slot, Sprite* sprite)
{
    // The new reference is taken before the old one is dropped: if both are the same sprite with a
    // count of 1, releasing first would bring it to 0 before the AddRef.
    if (sprite != nullptr)
        sprite->AddRef();
    if (slot != nullptr)
        slot->Release();
    slot = sprite;
}

// A sprite key of a control: the name looked up through the window's sprite tables.
void LoadSpriteKey(Window& w, const VScriptBlock* bl, const char* key, Sprite*& slot)
{
    // A missing key, wrong arguments or a name that FindSprite does not know leave the slot as it
    // was.
    const VScriptKey* k = bl->GetKey(key);
    if (k == nullptr)
        return;
    if (!k->CheckArgs("s"))
    {
        LogPrintf("WARNING: Window key '%s' is not \"s\", ignored", key);
        return;
    }
    if (Sprite* sp = w.FindSprite(k->GetString(0)))
        TakeSprite(slot, sp);
}

// Assigns the whole style word instead of adding bits, so when the key is present, flags set in
// code before the load are lost.
void LoadExStyles(const VScriptBlock* bl, uint32_t& styles)
{
    if (const VScriptKey* k = bl->GetKey("ExStyles"))
    {
        if (k->CheckArgs("i"))
            styles = uint32_t(k->GetInt(0));
        else
            LogPrintf("WARNING: Window key 'ExStyles' is not \"i\", ignored");
    }
}

} // namespace

// Valid font indices run from 0 to GetNumFonts() - 1. Without a server there is nothing to compare
// with and no warning is given.
void WarnUnloadedFont(const Window& w)
{
    if (g_sgUI != nullptr && w.m_Font >= g_sgUI->GetNumFonts())
        LogPrintf("WARNING: Window font %d is not loaded; the control draws no text", int32_t(w.m_Font));
}

// ---- Font scale ----

void FontScaled::SetScale(Window& w, bool enable, float screenWidth, float screenHeight)
{
    // Switching off clears just the flag; the factors keep their values, but MeasureText no longer
    // uses them.
    if (!enable)
    {
        w.m_dwFlags &= ~W_FONTSCALE;
        return;
    }
    VESK_UI_CHECK(screenWidth > 0.0f, "screenWidth>0.0f");
    VESK_UI_CHECK(screenHeight > 0.0f, "screenHeight>0.0f");
    VESK_ASSERT(g_sgUI);
    // Tested again after the checks, so that a bad size cannot reach the divisions if execution
    // goes on past them. The form !(x > 0) also rejects NaN.
    if (g_sgUI == nullptr || !(screenWidth > 0.0f) || !(screenHeight > 0.0f))
        return;
    Font* font = g_sgUI->GetFont(w.m_Font);
    if (font == nullptr)
        return;
    // Both factors are the font's line height as a fraction of the screen: a height of 16 on 800
    // by 600 gives 0.02 and about 0.0267. The flag is set last, so that an early return leaves the
    // former scale in force.
    m_FontScaleX = float(font->m_LineHeight) / screenWidth;
    m_FontScaleY = float(font->m_LineHeight) / screenHeight;
    w.m_dwFlags |= W_FONTSCALE;
}

void FontScaled::Measure(Window& w, int32_t& width, int32_t& height)
{
    // Zeroed first, so that a caller gets 0 by 0 when there is no text or no server.
    width = height = 0;
    if (w.m_strWindowText == nullptr || w.m_strWindowText[0] == '\0' || g_sgUI == nullptr)
        return;
    MeasureText(w, g_sgUI, w.m_strWindowText, width, height);
}

void FontScaled::MeasureText(const Window& w, Server* server, const char* text, int32_t& width, int32_t& height)
{
    if (w.m_dwFlags & W_FONTSCALE)
    {
        // The server has one pair of text scales for all controls. They are written right before
        // the call, since another control may have left its own there.
        server->m_TextScaleX = m_FontScaleX;
        server->m_TextScaleY = m_FontScaleY;
        server->GetTextExtent(w.m_Font, text, width, height);
    }
    else
        server->GetTextExtentPixels(w.m_Font, text, width, height);
}

// ---- Button ----

ButtonCtrl::~ButtonCtrl()
{
    TakeSprite(m_pFocusedSprite, nullptr);
    TakeSprite(m_pPushedSprite, nullptr);
    TakeSprite(m_pDisabledSprite, nullptr);
}

bool ButtonCtrl::Load(const VScriptBlock* bl)
{
    // A null block skips the button's own keys; the result is the base class's in either case.
    if (bl != nullptr)
    {
        LoadExStyles(bl, m_dwExStyles);
        LoadSpriteKey(*this, bl, "FocusedSprite", m_pFocusedSprite);
        LoadSpriteKey(*this, bl, "PushedSprite", m_pPushedSprite);
        LoadSpriteKey(*this, bl, "DisabledSprite", m_pDisabledSprite);
    }
    return Window::Load(bl);
}

void ButtonCtrl::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    SetScale(*this, enable, screenWidth, screenHeight);
}

void ButtonCtrl::GetTextExtent(int32_t& width, int32_t& height)
{
    Measure(*this, width, height);
}

bool ButtonCtrl::IsFocusedChild() const
{
    return m_Parent != nullptr && m_Parent->m_FocusedChild == this;
}

void ButtonCtrl::PlaySound(uint32_t sound)
{
    // Dereferences m_Sounds, so callers test that pointer first.
    VESK_UI_CHECK(m_Sounds->SoundPlayer != nullptr, "m_Sounds->SoundPlayer");
    if (m_Sounds->SoundPlayer != nullptr)
        m_Sounds->SoundPlayer(sound);
}

// Works in a fixed order: hover, push and click, hover sound, state event, key click. The state
// found on entry is kept, and the later steps compare with it to see what this input changed.
void ButtonCtrl::OnInput(InputInfo* input, Server* server)
{
    if (m_dwFlags & W_CLOSING)
        return;
    const uint32_t old = m_dwState;
    const bool moved = input->m_MouseX != m_LastMouse[0] || input->m_MouseY != m_LastMouse[1];
    m_LastMouse[0] = int16_t(input->m_MouseX);
    m_LastMouse[1] = int16_t(input->m_MouseY);
    if (server->m_CaptureWindow != nullptr)
    {
        // While a window holds the capture the button loses its hover and handles neither mouse
        // nor key; a push already begun stays set.
        m_dwState &= ~STATE_HOT;
        return;
    }
    const bool inside = HitTest(input->m_MouseX, input->m_MouseY);
    Window* focused = m_Parent != nullptr ? m_Parent->m_FocusedChild : nullptr;
    if (inside)
    {
        m_dwState |= STATE_HOT;
        // The pointer takes the focus from a sibling when it enters the button or moves on it.
        // Without this condition a resting pointer would cancel the keyboard focus on every input.
        if (focused != nullptr && focused != this && (!(old & STATE_HOT) || moved))
            m_Parent->m_FocusedChild = nullptr;
    }
    else
        m_dwState = IsFocusedChild() ? (m_dwState | STATE_HOT) : (m_dwState & ~STATE_HOT);

    if ((input->m_Events & IE_LBUTTONDOWN) && inside)
        m_dwState |= STATE_PUSHED;
    else if ((input->m_Events & IE_LBUTTONUP) && (m_dwState & STATE_PUSHED))
    {
        // A click needs the press and the release inside; a release outside just ends the push.
        // The event goes out while STATE_PUSHED is still set, which a listener that reads the
        // state will see.
        if (inside && m_Listener != nullptr)
        {
            SendEvent(BE_CLICKED, 0, 0);
            if (m_Sounds != nullptr)
                PlaySound(m_Sounds->Click);
        }
        m_dwState &= ~STATE_PUSHED;
    }
    // The push bit is masked out on both sides, so that pressing and releasing do not sound like a
    // hover change.
    if (m_Sounds != nullptr && (m_dwState & ~STATE_PUSHED) != (old & ~STATE_PUSHED))
        PlaySound((m_dwState & STATE_HOT) ? m_Sounds->HoverOn : m_Sounds->HoverOff);
    // Here the whole word is compared, so pushes and releases are reported as well, with the new
    // state as first parameter.
    if ((m_dwExStyles & BS_NOTIFY_STATE) && m_dwState != old && m_Listener != nullptr)
        SendEvent(BE_STATE_CHANGED, intptr_t(m_dwState), 0);
    if ((m_dwFlags & W_ENTERCLICK) && input->m_Key == 28)
    {
        // Read again, because the hover step may have cleared the focus and a listener may have
        // moved it. With no focused sibling, being hot is enough.
        focused = m_Parent != nullptr ? m_Parent->m_FocusedChild : nullptr;
        if (focused == this || (focused == nullptr && (m_dwState & STATE_HOT)))
        {
            if (m_Listener != nullptr)
                SendEvent(BE_CLICKED, 0, 0);
            // The input is passed by pointer, so clearing the key keeps whoever reads the same
            // input next from acting on it too.
            input->m_Key = 0;
            if (m_Sounds != nullptr)
                PlaySound(m_Sounds->Click);
        }
    }
}

void ButtonCtrl::Draw(Server* server)
{
    // Owner drawing replaces everything below, text included; with no listener the button draws
    // itself.
    if ((m_dwFlags & W_OWNERDRAW) && m_Listener != nullptr)
    {
        m_Listener->OnOwnerDraw(server, this);
        return;
    }
    if (m_Skin != nullptr)
        m_Skin->Draw(server, this);
    Window* focusedChild = m_Parent != nullptr ? m_Parent->m_FocusedChild : nullptr;
    // The same test as for the key click in OnInput: the parent's focused child, or a hot button
    // while no child has the focus.
    bool focused = !(m_dwFlags & W_DISABLED) &&
                   (focusedChild == this || (focusedChild == nullptr && (m_dwState & STATE_HOT)));
    // A capture held by another window, such as an open drop-down list, takes away the focused
    // look.
    if (server->m_CaptureWindow != nullptr && server->m_CaptureWindow != this)
        focused = false;
    const float sx = float(m_ScreenPos.x), sy = float(m_ScreenPos.y);
    const float cx = float(m_Size.cx), cy = float(m_Size.cy);
    Sprite* sprite = nullptr;
    if (m_Skin == nullptr)
    {
        // A missing state sprite falls back: pushed to focused, focused and disabled to
        // m_DrawSprite. A skin takes the place of them all.
        if (m_dwFlags & W_DISABLED)
            sprite = m_pDisabledSprite != nullptr ? m_pDisabledSprite : m_DrawSprite;
        else if (!focused)
            sprite = m_DrawSprite;
        else if ((m_dwState & STATE_PUSHED) && m_pPushedSprite != nullptr)
            sprite = m_pPushedSprite;
        else
            sprite = m_pFocusedSprite != nullptr ? m_pFocusedSprite : m_DrawSprite;
        if (sprite != nullptr)
            server->DrawSprite(*sprite, sx, sy, sx + cx, sy + cy, m_dwWindowColor);
    }
    // The highlight is one pixel taller when no sprite was drawn, which includes every skinned
    // button.
    if ((m_dwExStyles & BS_HIGHLIGHT) && focused)
        server->DrawTexturedRect(sx, sy, sx + cx, sy + cy + (sprite == nullptr ? 1.0f : 0.0f), m_dwWindowColor,
                                 nullptr);
    const bool scaled = (m_dwFlags & W_FONTSCALE) != 0;
    DrawTextInBox(server, m_ScreenPos.x, m_ScreenPos.y, m_Size.cx, m_Size.cy, scaled, m_FontScaleX, m_FontScaleY);
    if ((m_dwExStyles & BS_UNDERLINE) && focused && m_strWindowText != nullptr && m_strWindowText[0] != '\0')
    {
        // The text is measured and placed again to find its box. The line is one pixel thick with
        // a gap of one pixel: a text 12 high placed at y 40 gets it from 53 to 54.
        int32_t w, h, ox, oy;
        GetTextExtent(w, h);
        PlaceText(m_Size.cx, m_Size.cy, w, h, ox, oy);
        const float x = sx + float(ox), y = sy + float(oy);
        server->DrawRect(x, y + float(h) + 1, x + float(w), y + float(h) + 2, m_dwTextColor);
    }
}

bool ButtonCtrl::Command(uint32_t code, intptr_t p1, intptr_t p2)
{
    if (code == BC_SET_TOGGLED)
    {
        // A change made between two inputs sends no BE_STATE_CHANGED, as OnInput compares with the
        // state it finds on entry.
        m_dwState = p1 != 0 ? (m_dwState | STATE_TOGGLED) : (m_dwState & ~STATE_TOGGLED);
        return true;
    }
    if (code == BC_GET_TOGGLED)
    {
        // The first parameter is the address of an int32_t that receives 1 or 0; with address 0
        // the command is still answered with true.
        if (p1 != 0)
            *reinterpret_cast<int32_t*>(p1) = (m_dwState & STATE_TOGGLED) ? 1 : 0;
        return true;
    }
    return Window::Command(code, p1, p2);
}

Window* ButtonCtrl::CreateReference()
{
    // The copy takes its own reference to each sprite, so either button can be destroyed first.
    // Its hot, pushed and toggled bits start cleared.
    ButtonCtrl* w = new ButtonCtrl();
    RefBaseWindow(w);
    w->m_dwExStyles = m_dwExStyles;
    TakeSprite(w->m_pFocusedSprite, m_pFocusedSprite);
    TakeSprite(w->m_pPushedSprite, m_pPushedSprite);
    TakeSprite(w->m_pDisabledSprite, m_pDisabledSprite);
    return w;
}

// ---- Image ----

bool ImageCtrl::Load(const VScriptBlock* bl)
{
    const bool ok = Window::Load(bl);
    if (ok && bl != nullptr)
        LoadExStyles(bl, m_dwExStyles);
    return ok;
}

void ImageCtrl::Scale(float fx, float fy)
{
    // The factors are kept because PictureSize and Draw apply them to the sprite's own size, not
    // to the window's.
    Window::Scale(fx, fy);
    m_dwExStyles |= IS_SCALED;
    m_ScaleX = fx;
    m_ScaleY = fy;
}

// Turns a sprite size into whole pixels, cutting off the fraction: 33 at a factor of 1.5 gives 49.
// Without IS_SCALED the size passes through unchanged.
void ImageCtrl::PictureSize(int32_t& width, int32_t& height) const
{
    if (m_dwExStyles & IS_SCALED)
    {
        width = TruncToInt(float(width) * m_ScaleX);
        height = TruncToInt(float(height) * m_ScaleY);
    }
}

void ImageCtrl::Draw(Server* server)
{
    if (m_Skin != nullptr)
        m_Skin->Draw(server, this);
    const float sx = float(m_ScreenPos.x), sy = float(m_ScreenPos.y);
    const int32_t cx = m_Size.cx, cy = m_Size.cy;
    if (m_DrawSprite != nullptr)
    {
        // Rotation comes first and fills the window's box, so IS_NATURAL and IS_CENTER have no
        // effect on a rotated image.
        if (m_Rotation > 0.0f)
            server->DrawSpriteRotated(*m_DrawSprite, sx, sy, sx + float(cx), sy + float(cy), m_Rotation,
                                      m_dwWindowColor, 0.5f, 0.5f, 1.0f);
        else if (m_dwExStyles & IS_NATURAL)
        {
            int32_t w = m_DrawSprite->m_Width, h = m_DrawSprite->m_Height;
            PictureSize(w, h);
            float x = sx, y = sy;
            if (m_dwExStyles & IS_CENTER)
            {
                // A picture larger than the box stays at the top left instead of getting a
                // negative shift. One 49 wide in a box of 100 moves right by 51 >> 1 = 25.
                if (w < cx)
                    x += float((cx - w) >> 1);
                if (h < cy)
                    y += float((cy - h) >> 1);
            }
            // The far corner uses the unrounded size, here 49.5 for a sprite 33 wide, while the
            // centring above used 49.
            if (m_dwExStyles & IS_SCALED)
                server->DrawSprite(*m_DrawSprite, x, y, x + m_ScaleX * float(m_DrawSprite->m_Width),
                                   y + m_ScaleY * float(m_DrawSprite->m_Height), m_dwWindowColor);
            else
                server->DrawSpriteAt(*m_DrawSprite, x, y, m_dwWindowColor);
        }
        else
            server->DrawSprite(*m_DrawSprite, sx, sy, sx + float(cx), sy + float(cy), m_dwWindowColor);
    }
    DrawTextInBox(server, m_ScreenPos.x, m_ScreenPos.y, cx, cy, false, 0.0f, 0.0f);
    if ((m_dwExStyles & IS_LISTENERDRAW) && m_Listener != nullptr)
        m_Listener->OnDraw(server, this);
}

void ImageCtrl::OnInput(InputInfo* input, Server* server)
{
    if (m_dwFlags & W_HITTEST)
    {
        VESK_UI_CHECK(m_Parent != nullptr, "m_Parent");
        TrackDrag(input, server);
    }
    const bool inside = HitTest(input->m_MouseX, input->m_MouseY);
    // Tested before the click and ends the method, so an input that carries both events sends the
    // double click alone.
    if ((m_dwExStyles & IS_DBLCLICK) && (input->m_Events & IE_DBLCLICK) && inside)
    {
        SendEvent(IE_DOUBLE_CLICKED, 0, 0);
        return;
    }
    if ((m_dwExStyles & IS_CLICK) && (input->m_Events & IE_LBUTTONDOWN) && inside)
        SendEvent(BE_CLICKED, 0, 0);
}

bool ImageCtrl::Command(uint32_t code, intptr_t p1, intptr_t p2)
{
    if (code == IC_SET_SPRITE)
    {
        if (p1 == 0)
        {
            // A null name drops the current sprite, and the base class then gets the command as
            // well.
            TakeSprite(m_DrawSprite, nullptr);
            return Window::Command(code, p1, p2);
        }
        const char* name = reinterpret_cast<const char*>(p1);
        // The window's own sprites go before the server's. An unknown name returns false and keeps
        // the current sprite.
        Sprite* sp = FindSprite(name);
        if (sp == nullptr && g_sgUI != nullptr)
            sp = g_sgUI->FindSprite(name);
        if (sp == nullptr)
            return false;
        TakeSprite(m_DrawSprite, sp);
        return true;
    }
    if (code == IC_SET_ROTATION)
    {
        const uint32_t bits = uint32_t(p1);
        float degrees;
        static_assert(sizeof(degrees) == sizeof(bits));
        // The angle travels as the bit pattern of a float in the low 32 bits of the parameter, so
        // its bytes are copied, not converted. 90 degrees are stored as about 1.5708 radians.
        __builtin_memcpy(&degrees, &bits, sizeof(bits));
        m_Rotation = float(double(degrees) * double(0.017453292f));
        return true;
    }
    return Window::Command(code, p1, p2);
}

Window* ImageCtrl::CreateReference()
{
    ImageCtrl* w = new ImageCtrl();
    RefBaseWindow(w);
    w->m_dwExStyles = m_dwExStyles;
    w->m_Rotation = m_Rotation;
    return w;
}

Sprite* ImageCtrl::GetDragSprite(int32_t mouseX, int32_t mouseY, int32_t& width, int32_t& height, int32_t& offset)
{
    // On this return and the next the three output parameters are not written, so the caller has
    // to initialise them.
    if (!(m_dwExStyles & IS_DRAG))
        return m_DrawSprite;
    if (m_DrawSprite == nullptr)
        return nullptr;
    // Repeats the size and centring that Draw uses, so that the dragged picture starts exactly
    // over the drawn one.
    int32_t w = (m_dwExStyles & IS_NATURAL) ? m_DrawSprite->m_Width : m_Size.cx;
    int32_t h = (m_dwExStyles & IS_NATURAL) ? m_DrawSprite->m_Height : m_Size.cy;
    PictureSize(w, h);
    int32_t x = m_ScreenPos.x, y = m_ScreenPos.y;
    if (m_dwExStyles & IS_CENTER)
    {
        if (w < m_Size.cx)
            x += (m_Size.cx - w) >> 1;
        if (h < m_Size.cy)
            y += (m_Size.cy - h) >> 1;
    }
    width = w;
    height = h;
    // Packs the picture's corner relative to the mouse, y in the high half and x in the low, each
    // as signed 16 bits. A corner at (100, 50) with the mouse at (110, 70) gives -10 and -20,
    // packed as 0xFFECFFF6.
    offset = int32_t((uint32_t(uint16_t(y - mouseY)) << 16) | uint32_t(uint16_t(x - mouseX)));
    return m_DrawSprite;
}

// ---- Progress bar ----

void ProgressBarCtrl::Draw(Server* server)
{
    const int32_t sx = m_ScreenPos.x, sy = m_ScreenPos.y, cx = m_Size.cx, cy = m_Size.cy;
    if (m_Skin != nullptr)
    {
        // The skin is drawn with white and the window's alpha, because the window colour is the
        // tint of the bar; it is restored before the bar needs it.
        const uint32_t saved = m_dwWindowColor;
        m_dwWindowColor |= 0x00FFFFFFu;
        m_Skin->Draw(server, this);
        m_dwWindowColor = saved;
    }
    else if (m_dwBackColor != 0 && m_Alpha != 0)
    {
        // Scales the back colour's alpha by how far the window has faded from m_Alpha: a window
        // alpha of 64 against 128 gives 127, and a back alpha of 200 becomes 99. The test for
        // m_Alpha above prevents a division by zero.
        const uint32_t fade = (m_dwWindowColor >> 24) * 255 / m_Alpha;
        const uint32_t alpha = fade * (m_dwBackColor >> 24) / 255;
        server->DrawRect(float(sx), float(sy), float(sx + cx), float(sy + cy),
                         (m_dwBackColor & 0x00FFFFFFu) | ((alpha & 0xFF) << 24));
    }
    if (m_Progress > 0.0f)
    {
        const int32_t x1 = sx + m_BarInsetLeft;
        // The right end is measured from the window's edge, not from the inset: at x 10, with
        // width 200, extra width -4 and progress 0.5 it is 108. Progress is not clamped here, so a
        // value above 1 runs past the full width.
        const int32_t x2 = TruncToInt(float(cx + m_BarExtraWidth) * m_Progress + float(sx));
        if (x1 < x2)
        {
            const int32_t y1 = sy + m_BarInsetTop, y2 = sy + cy + m_BarExtraHeight;
            if (y1 < y2)
                server->DrawTexturedRect(float(x1), float(y1), float(x2), float(y2), m_dwWindowColor, nullptr);
        }
    }
}

bool ProgressBarCtrl::Command(uint32_t code, intptr_t p1, intptr_t p2)
{
    VESK_UI_CHECK(!(code >= PC_FIRST_RESERVED && code <= PC_LAST_RESERVED), "0");
    return Window::Command(code, p1, p2);
}

Window* ProgressBarCtrl::CreateReference()
{
    ProgressBarCtrl* w = new ProgressBarCtrl();
    RefBaseWindow(w);
    w->m_Progress = m_Progress;
    w->m_dwBackColor = m_dwBackColor;
    return w;
}

// ---- Text ----

void TextCtrl::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    SetScale(*this, enable, screenWidth, screenHeight);
}

void TextCtrl::GetTextExtent(int32_t& width, int32_t& height)
{
    Measure(*this, width, height);
}

void TextCtrl::Draw(Server* server)
{
    if ((m_dwFlags & W_OWNERDRAW) && m_Listener != nullptr)
    {
        m_Listener->OnOwnerDraw(server, this);
        return;
    }
    DrawTextInBox(server, m_ScreenPos.x, m_ScreenPos.y, m_Size.cx, m_Size.cy, (m_dwFlags & W_FONTSCALE) != 0,
                  m_FontScaleX, m_FontScaleY);
}

Window* TextCtrl::CreateReference()
{
    TextCtrl* w = new TextCtrl();
    RefBaseWindow(w);
    return w;
}

} // namespace Vesk::ui
