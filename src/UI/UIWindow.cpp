// The window base: loading from window files, drawing, input, focus, drag and drop,
// transitions, references.
#include "UI/UIWindow.h"

#include <cstdlib>
#include <cstring>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/VScript.h"
#include "Input/InputServer.h"
#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

#include <strings.h>

namespace Vesk::ui
{

namespace
{

// A key whose values spell the signature, or null (and a warning) for one that does not: window
// files are outside input.
const VScriptKey* CheckedKey(const VScriptBlock* block, const char* name, const char* signature)
{
    const VScriptKey* key = block->GetKey(name);
    // An absent key is no error: the caller skips it and the window keeps its present value.
    if (key == nullptr)
        return nullptr;
    if (!key->CheckArgs(signature))
    {
        LogPrintf("WARNING: Window key '%s' is not \"%s\", ignored", name, signature);
        return nullptr;
    }
    return key;
}

// Packs four values in the order red, green, blue, alpha with alpha in the top byte: 255 128 0 64
// gives 0x40FF8000. Each value is cut to its low 8 bits, so 256 counts as 0.
uint32_t ReadColor(const VScriptKey* k)
{
    return (uint32_t(k->GetInt(3) & 0xFF) << 24) | (uint32_t(k->GetInt(0) & 0xFF) << 16) |
           (uint32_t(k->GetInt(1) & 0xFF) << 8) | uint32_t(k->GetInt(2) & 0xFF);
}

// Gives up one reference. The last one frees the block, and its items too if the block owns them;
// the caller's pointer becomes null either way, so a second call does nothing.
template <class T> void DropBlock(SharedBlock<T>*& block)
{
    if (block != nullptr && --block->m_Refs == 0)
    {
        if (block->m_Owned)
            delete[] block->m_Items;
        delete block;
    }
    block = nullptr;
}

template <class T> void ShareBlock(SharedBlock<T>*& to, SharedBlock<T>* from)
{
    // When both already point at one block the count is right as it stands; dropping first could
    // free the block before it is taken again.
    if (to == from)
        return;
    DropBlock(to);
    to = from;
    if (to != nullptr)
        ++to->m_Refs;
}

} // namespace

Window::Window() = default;

Window::~Window()
{
    if (m_Skin != nullptr)
        m_Skin->Release();
    m_Skin = nullptr;
    // The children belong to this window. Each is unlinked before it is deleted, and the loop
    // reads the head of the list afresh every time, so it never steps from a deleted child.
    while (Window* child = GetFirstChild())
    {
        m_Children.Remove(child);
        delete child;
    }
    if (m_DrawSprite != nullptr)
        m_DrawSprite->Release();
    m_DrawSprite = nullptr;
    DropBlock(m_DirtyRects);
    DropBlock(m_WindowSprites);
    // The server keeps plain pointers to the drag source, the drop target and the tooltip's
    // window. Those that name this window are dealt with here, as they would otherwise outlive it.
    if (g_sgUI != nullptr && g_sgUI->m_DDSource == this)
        g_sgUI->EndDragDrop();
    if (g_sgUI != nullptr && g_sgUI->m_DDTarget == this)
        g_sgUI->m_DDTarget = nullptr;
    if (g_sgUI != nullptr && g_sgUI->m_TooltipWindow == this)
        g_sgUI->m_TooltipWindow = nullptr;
    std::free(m_strWindowText);
    m_strWindowText = nullptr;
}

// ---- Text, rectangles, sprites ----

void Window::SetWindowTextA(const char* text)
{
    // Null empties the text but keeps the buffer for the next one.
    if (text == nullptr)
    {
        if (m_strWindowText != nullptr)
            m_strWindowText[0] = '\0';
        return;
    }
    const size_t length = std::strlen(text);
    // The buffer is kept while the text and its end fit; a new one has room to grow.
    if (size_t(m_TextBufSize) < length + 1)
    {
        // The old text is not needed, so the buffer is freed and allocated anew rather than
        // resized. The text passed in must therefore not lie in this window's own buffer.
        std::free(m_strWindowText);
        m_TextBufSize = int32_t(length + kTextSlack);
        m_strWindowText = static_cast<char*>(std::malloc(size_t(m_TextBufSize)));
    }
    VESK_ASSERT_TEXT(m_strWindowText != nullptr, "m_strWindowText != NULL");
    std::memcpy(m_strWindowText, text, length + 1);
}

// Sets the size of the hit table and zeroes it all, even when the count stays the same. A negative
// count is taken as 0, which leaves no table, and HitTest then goes by the window's size.
void Window::SetNumDirtyRects(int32_t count)
{
    if (count < 0)
        count = 0;
    // A table shared with references is replaced, not changed under them.
    if (count != GetNumDirtyRects() || (m_DirtyRects != nullptr && m_DirtyRects->m_Refs > 1))
    {
        DropBlock(m_DirtyRects);
        if (count > 0)
        {
            m_DirtyRects = new SharedBlock<WindowRect>();
            m_DirtyRects->m_Count = count;
            m_DirtyRects->m_Items = new WindowRect[size_t(count)];
        }
    }
    if (m_DirtyRects != nullptr)
        std::memset(m_DirtyRects->m_Items, 0, sizeof(WindowRect) * size_t(count));
}

// Replaces the sprite table that FindSprite searches. With owned set, DropBlock will delete[] the
// array, so it must come from new[]; otherwise the caller has to keep it alive as long as this
// window or a reference to it uses it.
void Window::SetWindowSprites(Sprite* sprites, int32_t count, bool owned)
{
    DropBlock(m_WindowSprites);
    if (sprites == nullptr)
        return;
    m_WindowSprites = new SharedBlock<Sprite>();
    m_WindowSprites->m_Count = count;
    m_WindowSprites->m_Items = sprites;
    m_WindowSprites->m_Owned = owned;
}

Sprite* Window::FindSprite(const char* name) const
{
    VESK_ASSERT(name);
    if (name == nullptr)
        return nullptr;
    // Searches this window's table and then each ancestor's, so the nearest sprite of that name
    // wins and a control can use sprites given to its parent.
    for (const Window* w = this; w != nullptr; w = w->m_Parent)
        if (w->m_WindowSprites != nullptr)
            for (int32_t i = 0; i < w->m_WindowSprites->m_Count; ++i)
                if (strcasecmp(w->m_WindowSprites->m_Items[i].m_Name, name) == 0)
                    return &w->m_WindowSprites->m_Items[i];
    return nullptr;
}

// Turns parent-relative positions into screen positions for the whole subtree: a parent at 100, 50
// with a child at 10, 5 puts the child at 110, 55. The parent's own m_ScreenPos must be up to
// date, so call this on the topmost window that moved.
void Window::UpdateScreenPos()
{
    m_ScreenPos = m_Pos;
    if (m_Parent != nullptr)
    {
        m_ScreenPos.x += m_Parent->m_ScreenPos.x;
        m_ScreenPos.y += m_Parent->m_ScreenPos.y;
    }
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
        c->UpdateScreenPos();
}

bool Window::HitTest(int32_t x, int32_t y) const
{
    const int32_t sx = m_ScreenPos.x, sy = m_ScreenPos.y;
    // A hit table replaces the window's size as the test. A zeroed entry matches no point, since x
    // would have to be both above sx and at most sx.
    if (m_DirtyRects != nullptr && m_DirtyRects->m_Count > 0)
    {
        for (int32_t i = 0; i < m_DirtyRects->m_Count; ++i)
        {
            const WindowRect& r = m_DirtyRects->m_Items[i];
            if (sx + r.left < x && x <= sx + r.right && sy + r.top < y && y <= sy + r.bottom)
                return true;
        }
        return false;
    }
    // The left and top edges are outside, the right and bottom ones inside: a window at x 100 with
    // a width of 50 is hit from 101 to 150.
    return sx < x && x <= sx + m_Size.cx && sy < y && y <= sy + m_Size.cy;
}

// Looks at direct children only and returns the first in list order that is hit. The fallback to
// this window does not test the point against it, so the caller should have done that; null means
// that neither a child nor this window takes hits.
Window* Window::HitTestChild(int32_t x, int32_t y)
{
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
        if ((c->m_dwFlags & W_HITTEST) && !(c->m_dwFlags & (W_HIDDEN | W_DISABLED)) && c->HitTest(x, y))
            return c;
    return (m_dwFlags & W_HITTEST) ? this : nullptr;
}

// Takes over the child but leaves its m_ScreenPos and listener alone; callers that need them
// current call UpdateScreenPos or SetListener afterwards, as AddControl does for the position.
void Window::AppendChild(Window* child)
{
    child->m_Parent = this;
    m_Children.AddTail(child);
}

void Window::RemoveChild(Window* child)
{
    // MoveFocus starts from m_FocusedChild, so it must not go on pointing at a child that has left
    // the list. The child is not deleted; it passes to the caller.
    if (m_FocusedChild == child)
        m_FocusedChild = nullptr;
    m_Children.Remove(child);
    child->m_Parent = nullptr;
}

Window* Window::FindChildById(int32_t id) const
{
    // Searches direct children only, and the first match wins. Load gives id 1 to every child
    // without one, so several children may share it.
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
        if (c->m_UniqueID == id)
            return c;
    return nullptr;
}

Window* Window::AddControl(const char* className, const WindowRect* rect)
{
    VESK_ASSERT(g_sgUI);
    if (g_sgUI == nullptr || className == nullptr)
        return nullptr;
    Window* w = g_sgUI->NewWindow(className);
    if (w == nullptr)
        return nullptr;
    if (rect != nullptr)
    {
        // The rectangle is measured from below the caption: with a caption bottom of 20, the
        // rectangle 10, 5, 110, 30 gives position 10, 25 and size 100 by 25. A null rectangle
        // keeps the position and size the new window came with.
        w->m_Pos = {rect->left, rect->top + m_CaptionRect.bottom};
        w->SetSize(rect->right - rect->left, rect->bottom - rect->top);
    }
    AppendChild(w);
    w->UpdateScreenPos();
    return w;
}

// Applies to the whole subtree as it is now; children added later do not get the listener by
// themselves. Removing it also clears W_LISTENERINPUT, because OnInput expects a listener wherever
// that flag is set.
void Window::SetListener(IWindowListener* listener)
{
    m_Listener = listener;
    if (listener == nullptr)
        m_dwFlags &= ~W_LISTENERINPUT;
    else if (listener->WantsInput())
        m_dwFlags |= W_LISTENERINPUT;
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
        c->SetListener(listener);
}

int32_t Window::SendEvent(uint32_t code, intptr_t p1, intptr_t p2)
{
    // Without a listener the answer is 0, the same as a listener that returns 0.
    if (m_Listener == nullptr)
        return 0;
    // The event lives on the stack, so a listener must copy whatever it wants to keep past the
    // call.
    WindowEvent e = {this, m_UniqueID, code, p1, p2};
    return m_Listener->OnEvent(&e);
}

bool Window::SetSkin(int32_t skinIndex)
{
    if (g_sgUI == nullptr || skinIndex < 0 || skinIndex >= g_sgUI->GetNumSkins())
        return false;
    Skin* skin = g_sgUI->GetSkin(skinIndex);
    if (skin == nullptr)
        return false;
    // A skin replaces the draw sprite, and Draw looks at the skin first. Nothing has changed
    // before this point, so a bad index or a missing skin leaves the window's look as it was.
    if (m_DrawSprite != nullptr)
        m_DrawSprite->Release();
    m_DrawSprite = nullptr;
    if (m_Skin != nullptr)
        m_Skin->Release();
    m_Skin = skin;
    skin->AddRef();
    return true;
}

void Window::PlaceText(int32_t boxWidth, int32_t boxHeight, int32_t textWidth, int32_t textHeight, int32_t& x,
                       int32_t& y) const
{
    // Text that fills or exceeds the box stays at 0 so that its beginning shows. In a box of 100,
    // text of 40 starts at 30 when centred and at 60 when right-aligned; centring wins if both
    // flags are set.
    x = y = 0;
    if (textWidth < boxWidth)
    {
        if (m_dwTextFormat & TF_HCENTER)
            x = (boxWidth - textWidth) >> 1;
        else if (m_dwTextFormat & TF_RIGHT)
            x = boxWidth - textWidth;
    }
    if (textHeight < boxHeight)
    {
        if (m_dwTextFormat & TF_VCENTER)
            y = (boxHeight - textHeight) >> 1;
        else if (m_dwTextFormat & TF_BOTTOM)
            y = boxHeight - textHeight;
    }
}

void Window::DrawTextInBox(Server* server, int32_t x, int32_t y, int32_t cx, int32_t cy, bool scaled, float scaleX,
                           float scaleY)
{
    if (m_strWindowText == nullptr || m_strWindowText[0] == '\0' || m_Font >= server->GetNumFonts())
        return;
    int32_t tw = 0, th = 0;
    // Without format flags PlaceText returns 0, 0 whatever the extent, so the text is not
    // measured.
    if (m_dwTextFormat != 0)
    {
        if (scaled)
        {
            // The scale is state on the server, read by the calls that follow, so it is set before
            // measuring and again before drawing.
            server->m_TextScaleX = scaleX;
            server->m_TextScaleY = scaleY;
            server->GetTextExtent(m_Font, m_strWindowText, tw, th);
        }
        else
            server->GetTextExtentPixels(m_Font, m_strWindowText, tw, th);
    }
    int32_t ox, oy;
    PlaceText(cx, cy, tw, th, ox, oy);
    const int32_t tx = x + ox, ty = y + oy;
    server->PushTextClip(tx, ty, tx + cx, ty + cy);
    if (scaled)
    {
        server->m_TextScaleX = scaleX;
        server->m_TextScaleY = scaleY;
        // The scaled call takes its position as a fraction of the screen, so x 320 on a width of
        // 640 becomes 0.5; DrawText below takes pixels.
        server->DrawTextScaled(m_Font, float(tx) / float(server->GetWidth()), float(ty) / float(server->GetHeight()),
                               m_dwTextColor, m_strWindowText);
    }
    else
        server->DrawText(m_Font, float(tx), float(ty), m_dwTextColor, m_strWindowText);
    server->PopTextClip();
}

// ---- Virtual operations ----

bool Window::Load(const VScriptBlock* bl)
{
    VESK_ASSERT_TEXT(bl != nullptr, "bl");
    if (bl == nullptr)
        return true;
    if (const VScriptKey* k = CheckedKey(bl, "size", "ii"))
        SetSize(k->GetInt(0), k->GetInt(1));
    // Only the relative position is read; m_ScreenPos follows at the next UpdateScreenPos.
    if (const VScriptKey* k = CheckedKey(bl, "position", "ii"))
        m_Pos = {k->GetInt(0), k->GetInt(1)};
    if (const VScriptKey* k = CheckedKey(bl, "caption", "s"))
    {
        const char* text = k->GetString(0);
        // A caption that starts with '$' names a localised string by the rest of its text; without
        // a UI server it becomes empty.
        if (text[0] == '$')
            text = g_sgUI != nullptr ? g_sgUI->GetLocalString(Server::MakeStringId(text + 1)) : "";
        SetWindowTextA(text);
    }
    if (const VScriptKey* k = CheckedKey(bl, "font", "i"))
        m_Font = uint8_t(k->GetInt(0));
    if (const VScriptKey* k = CheckedKey(bl, "textFormat", "i"))
        m_dwTextFormat = uint32_t(k->GetInt(0));
    if (const VScriptKey* k = CheckedKey(bl, "textColor", "iiii"))
        m_dwTextColor = ReadColor(k);
    if (const VScriptKey* k = CheckedKey(bl, "windowColor", "iiii"))
    {
        m_dwWindowColor = ReadColor(k);
        // The alpha is kept twice: in the colour that is drawn, and in m_Alpha as the base that
        // SetAlpha scales during a fade.
        m_Alpha = uint8_t(k->GetInt(3));
    }
    if (const VScriptKey* k = CheckedKey(bl, "groupID", "i"))
        m_dwGroupID = uint32_t(k->GetInt(0));
    // Replaces the whole flag word, so flags set earlier are lost unless the key repeats them.
    if (const VScriptKey* k = CheckedKey(bl, "Flags", "i"))
        m_dwFlags = uint32_t(k->GetInt(0));
    if (const VScriptKey* k = CheckedKey(bl, "captionRect", "iiii"))
        m_CaptionRect = {k->GetInt(0), k->GetInt(1), k->GetInt(2), k->GetInt(3)};
    // An unknown sprite name leaves the present draw sprite in place. A found one gets a
    // reference, which the destructor, SetSkin or the next change of sprite gives back.
    if (const VScriptKey* k = CheckedKey(bl, "drawSprite", "s"))
        if (Sprite* sp = FindSprite(k->GetString(0)))
        {
            if (m_DrawSprite != nullptr)
                m_DrawSprite->Release();
            m_DrawSprite = sp;
            sp->AddRef();
        }
    if (const VScriptBlock* dirty = bl->GetChildBlock("DirtyRects"))
    {
        // The table is sized by every DirtyRect key, malformed ones included. A malformed key
        // still uses up its slot, which stays zeroed and so is never hit; the later ones keep
        // their order.
        SetNumDirtyRects(int32_t(dirty->CountKeys("DirtyRect")));
        VScriptIterator it;
        int32_t i = 0;
        for (const VScriptKey* k = dirty->FindFirstKey("DirtyRect", it); k != nullptr && i < GetNumDirtyRects();
             k = dirty->FindNextKey(it), ++i)
        {
            if (!k->CheckArgs("iiii"))
            {
                LogPrintf("WARNING: Window key 'DirtyRect' is not \"iiii\", ignored");
                continue;
            }
            m_DirtyRects->m_Items[i] = {k->GetInt(0), k->GetInt(1), k->GetInt(2), k->GetInt(3)};
        }
    }
    if (const VScriptKey* k = CheckedKey(bl, "UniqueID", "i"))
        m_UniqueID = k->GetInt(0);

    VScriptIterator it;
    for (const VScriptBlock* c = bl->FindFirstBlock("control", it); c != nullptr; c = bl->FindNextBlock(it))
    {
        const char* className = c->GetId();
        if (Server::FindClassKind(className) < 0)
        {
            LogPrintf("WARNING: Unknown ui_control classID(%s)", className);
            continue;
        }
        Window* child = g_sgUI != nullptr ? g_sgUI->NewWindow(className) : nullptr;
        if (child == nullptr)
            continue; // a class that is not built yet (the factory says so)
        // The parent is set before the child loads so that its "drawSprite" can be found in the
        // tables of its ancestors.
        child->m_Parent = this;
        if (!child->Load(c))
        {
            LogPrintf("WARNING: Failed to load ui_control, classID(%s)", className);
            child->m_Parent = nullptr;
            delete child;
            continue;
        }
        // The child joins the list only once it has loaded, so the failure path above can delete
        // it without unlinking it.
        m_Children.AddTail(child);
        if (child->m_UniqueID == 0)
            child->m_UniqueID = 1;
    }
    return true;
}

void Window::SetSize(int32_t width, int32_t height)
{
    // Sizes are stored in 16 bits and keep only the low ones: 65536 becomes 0.
    m_Size = {uint16_t(width), uint16_t(height)};
}

void Window::Scale(float fx, float fy)
{
    // Scales this window's size and its children's positions, but not its own position, which is
    // left to the caller. Fractions are dropped, so 15 by 1.5 gives 22, and repeated calls build
    // on the rounded values.
    SetSize(TruncToInt(fx * float(m_Size.cx)), TruncToInt(fy * float(m_Size.cy)));
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
    {
        c->m_Pos.x = TruncToInt(fx * float(c->m_Pos.x));
        c->m_Pos.y = TruncToInt(fy * float(c->m_Pos.y));
        c->Scale(fx, fy);
    }
}

void Window::SetFontScale(bool enable, float screenWidth, float screenHeight)
{
    (void)enable, (void)screenWidth, (void)screenHeight;
}

void Window::GetTextExtent(int32_t& width, int32_t& height)
{
    width = height = 0;
    if (m_strWindowText == nullptr || m_strWindowText[0] == '\0')
        return;
    VESK_UI_CHECK((m_dwFlags & W_FONTSCALE) == 0, "(m_dwFlags & W_FONTSCALE) == 0");
    if (g_sgUI != nullptr)
        g_sgUI->GetTextExtentPixels(m_Font, m_strWindowText, width, height);
}

void Window::Draw(Server* server)
{
    const float sx = float(m_ScreenPos.x), sy = float(m_ScreenPos.y);
    const float cx = float(m_Size.cx), cy = float(m_Size.cy);
    if (m_dwFlags & W_FRAME)
    {
        // The frame is drawn inside the window's bounds, over the background and one pixel thick:
        // a window at x 10 with a width of 100 has its right line from 109 to 110.
        server->DrawRect(sx, sy, sx + cx, sy + cy, m_dwWindowColor);
        const uint32_t frame = server->m_FrameColor;
        server->DrawRect(sx, sy, sx + cx, sy + 1, frame);
        server->DrawRect(sx, sy + cy - 1, sx + cx, sy + cy, frame);
        server->DrawRect(sx, sy, sx + 1, sy + cy, frame);
        server->DrawRect(sx + cx - 1, sy, sx + cx, sy + cy, frame);
        const WindowRect& c = m_CaptionRect;
        // A caption rectangle with no width or no height means that there is no caption.
        if (c.left != c.right && c.top != c.bottom)
        {
            server->DrawRect(sx + float(c.left + 1), sy + float(c.top + 1), sx + float(c.right - 1),
                             sy + float(c.bottom - 1), server->m_CaptionColor);
            server->DrawRect(sx + float(c.left + 1), sy + float(c.bottom - 1), sx + float(c.right - 1),
                             sy + float(c.bottom), frame);
            if (m_strWindowText != nullptr && m_strWindowText[0] != '\0' && m_Font < server->GetNumFonts())
            {
                int32_t tw = 0, th = 0, ox = 0, oy = 0;
                server->GetTextExtentPixels(m_Font, m_strWindowText, tw, th);
                PlaceText(c.right - c.left, c.bottom - c.top, tw, th, ox, oy);
                server->DrawText(m_Font, sx + float(c.left + ox), sy + float(c.top + oy), server->m_CaptionTextColor,
                                 m_strWindowText);
            }
        }
    }
    bool closed = false;
    AdvanceTransition(server, closed);
    // The close has already gone to the server by now, so nothing of this window may be touched
    // any more, its children and listener included.
    if (closed)
        return;
    // Only one of the three draws the content: the skin if there is one, else the sprite, else the
    // listener.
    if (m_Skin != nullptr)
        m_Skin->Draw(server, this);
    else if (m_DrawSprite != nullptr)
        server->DrawSprite(*m_DrawSprite, sx, sy, sx + cx, sy + cy, m_dwWindowColor);
    else if (m_Listener != nullptr)
        m_Listener->OnDraw(server, this);
    // A hidden child is skipped with everything below it. Transitions advance in Draw, so those in
    // a hidden subtree stand still until it is shown.
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
        if (!(c->m_dwFlags & W_HIDDEN))
            c->Draw(server);
    if (m_Listener != nullptr)
        m_Listener->OnPostDraw(server, this);
}

void Window::OnInput(InputInfo* input, Server* server)
{
    // A listener that returns true ends the handling here, so neither the focus keys nor the
    // children see the input.
    if (m_dwFlags & W_LISTENERINPUT)
    {
        VESK_ASSERT(m_Listener);
        if (m_Listener != nullptr && m_Listener->OnInput(this, input))
            return;
    }
    // While another window holds the capture, the keys do not move the focus here.
    if ((m_dwFlags & W_ARROWFOCUS) && (server->m_CaptureWindow == nullptr || server->m_CaptureWindow == this))
    {
        if (input->m_Key == 200 || input->m_Key == 203)
            FocusPrev();
        else if (input->m_Key == 205 || input->m_Key == 208)
            FocusNext();
    }
    for (Window* c = GetFirstChild(); c != nullptr;)
    {
        // The next child is read before the call because c may be removed or deleted by its own
        // handling.
        Window* next = Next(c);
        if (!(c->m_dwFlags & (W_HIDDEN | W_DISABLED)))
            c->OnInput(input, server);
        c = next;
    }
}

// The meaning of p1 depends on the code: a flag, a value, or the address of an int32_t for the
// answer. A nonzero flag hides with WC_SHOW_HIDE but enables with WC_ENABLE. Unknown codes are
// ignored and return true as well.
bool Window::Command(uint32_t code, intptr_t p1, intptr_t p2)
{
    switch (code)
    {
    case WC_SHOW_HIDE:
        m_dwFlags = p1 != 0 ? (m_dwFlags | W_HIDDEN) : (m_dwFlags & ~W_HIDDEN);
        break;
    case WC_IS_HIDDEN:
        if (p1 != 0)
            *reinterpret_cast<int32_t*>(p1) = (m_dwFlags & W_HIDDEN) ? 1 : 0;
        break;
    case WC_ENABLE:
        m_dwFlags = p1 != 0 ? (m_dwFlags & ~W_DISABLED) : (m_dwFlags | W_DISABLED);
        break;
    case WC_IS_ENABLED:
        if (p1 != 0)
            *reinterpret_cast<int32_t*>(p1) = (m_dwFlags & W_DISABLED) ? 0 : 1;
        break;
    case WC_TEXTFORMAT:
        m_dwTextFormat = uint32_t(p1);
        break;
    case WC_MOVE:
        m_Pos = {int32_t(p1), int32_t(p2)};
        // The children's screen positions depend on this one, so the whole subtree is brought up
        // to date.
        UpdateScreenPos();
        break;
    default:
        break;
    }
    return true;
}

Window* Window::CreateReference()
{
    Window* w = new Window();
    RefBaseWindow(w);
    return w;
}

// Makes w a second view of this window. Plain values and the text are copied, the skin, sprite,
// hit table and sprite table are shared by reference count, and each child gets a reference of its
// own under w.
void Window::RefBaseWindow(Window* w)
{
    VESK_ASSERT(w);
    if (w == nullptr)
        return;
    w->m_Pos = m_Pos;
    w->m_Size = m_Size;
    w->m_ScreenPos = m_ScreenPos;
    w->m_dwFlags = m_dwFlags;
    w->m_dwWindowColor = m_dwWindowColor;
    w->m_dwTextColor = m_dwTextColor;
    w->m_Alpha = m_Alpha;
    w->m_CaptionRect = m_CaptionRect;
    w->m_Font = m_Font;
    w->m_dwTextFormat = m_dwTextFormat;
    w->m_dwGroupID = m_dwGroupID;
    // The parent is recorded but its child list does not gain w. For a nested reference,
    // AppendChild below then replaces this parent with the new one.
    w->m_Parent = m_Parent;
    w->m_UniqueID = m_UniqueID;
    w->m_AnimKind = m_AnimKind;
    w->m_AnimValue = m_AnimValue;
    w->m_AnimTarget = m_AnimTarget;
    w->m_Sounds = m_Sounds;
    // The listener stays with the original. The flag must go with it, since OnInput asserts a
    // listener where W_LISTENERINPUT is set.
    w->m_Listener = nullptr;
    w->m_dwFlags &= ~W_LISTENERINPUT;
    // The reference is added before the old one is released, so a skin that both windows already
    // share cannot drop to zero in between; the sprite below is handled the same way.
    if (m_Skin != nullptr)
        m_Skin->AddRef();
    if (w->m_Skin != nullptr)
        w->m_Skin->Release();
    w->m_Skin = m_Skin;
    if (m_DrawSprite != nullptr)
        m_DrawSprite->AddRef();
    if (w->m_DrawSprite != nullptr)
        w->m_DrawSprite->Release();
    w->m_DrawSprite = m_DrawSprite;
    ShareBlock(w->m_DirtyRects, m_DirtyRects);
    ShareBlock(w->m_WindowSprites, m_WindowSprites);
    if (m_strWindowText != nullptr)
    {
        // A buffer at least as large as the source's is kept, and the source text always fits in
        // it.
        if (w->m_TextBufSize < m_TextBufSize)
        {
            std::free(w->m_strWindowText);
            w->m_strWindowText = static_cast<char*>(std::malloc(size_t(m_TextBufSize)));
            w->m_TextBufSize = m_TextBufSize;
        }
        std::memcpy(w->m_strWindowText, m_strWindowText, std::strlen(m_strWindowText) + 1);
    }
    else
        VESK_UI_CHECK(w->m_strWindowText == nullptr, "w->m_strWindowText==NULL");
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
    {
        Window* nw = c->CreateReference();
        VESK_UI_CHECK(nw != nullptr, "nw");
        if (nw != nullptr)
            w->AppendChild(nw);
    }
    w->m_bReference = true;
}

// ---- Focus ----

bool Window::CanTakeFocus(Window* w) const
{
    // A hidden or disabled window is refused before its own CanFocus is asked.
    return !(w->m_dwFlags & (W_HIDDEN | W_DISABLED)) && w->CanFocus();
}

bool Window::FocusFirst()
{
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
        if (CanTakeFocus(c))
        {
            m_FocusedChild = c;
            return true;
        }
    return false;
}

bool Window::FocusNext()
{
    return MoveFocus(true);
}

bool Window::FocusPrev()
{
    return MoveFocus(false);
}

// From the focused child (or the first that says it has the focus) on to the end of the list in
// the direction, then round from the other end back to it.
bool Window::MoveFocus(bool forward)
{
    Window* from = m_FocusedChild;
    if (from == nullptr)
    {
        for (Window* c = GetFirstChild(); c != nullptr && from == nullptr; c = Next(c))
            if (!(c->m_dwFlags & (W_HIDDEN | W_DISABLED)) && c->HasFocus())
                from = c;
        if (from == nullptr)
            return FocusFirst();
        // The child found is remembered even if no other child can take the focus below.
        m_FocusedChild = from;
    }
    auto step = [forward](Window* w) { return forward ? Next(w) : Prev(w); };
    Window* const otherEnd = forward ? GetFirstChild() : static_cast<Window*>(m_Children.m_Tail);
    // With children A, B and C and the focus on B, moving forward tries C and then, from the other
    // end, A. The second loop stops at the start, so B is not tried again; false means that the
    // focus stayed there.
    for (Window* c = step(from); c != nullptr; c = step(c))
        if (CanTakeFocus(c))
            return (m_FocusedChild = c), true;
    for (Window* c = otherEnd; c != nullptr && c != from; c = step(c))
        if (CanTakeFocus(c))
            return (m_FocusedChild = c), true;
    return false;
}

// ---- Fading, sliding, closing ----

void Window::SetAlpha(uint32_t dwAlpha)
{
    VESK_UI_CHECK(dwAlpha < 256, "dwAlpha < 256");
    dwAlpha &= 0xFF;
    // The window's own alpha scales the fade: 128 with an m_Alpha of 128 gives 64. m_Alpha itself
    // is not changed, so the many calls of one fade do not compound.
    const uint32_t a = dwAlpha * m_Alpha / 255;
    m_dwWindowColor = (m_dwWindowColor & 0x00FFFFFFu) | (a << 24);
    // Without W_TEXTFADE the text follows the plain fade value, not the one scaled by m_Alpha.
    m_dwTextColor = (m_dwTextColor & 0x00FFFFFFu) | (((m_dwFlags & W_TEXTFADE) ? a : dwAlpha) << 24);
    // The children get the unscaled value, as each applies its own m_Alpha.
    for (Window* c = GetFirstChild(); c != nullptr; c = Next(c))
        c->SetAlpha(dwAlpha);
}

void Window::StartTransition(uint32_t kind, float fSpeed)
{
    VESK_UI_CHECK(fSpeed > 0.0f, "fSpeed > 0.0f");
    // Written as a negation so that NaN is refused too. A transition that is already running goes
    // on.
    if (!(fSpeed > 0.0f))
        return;
    switch (kind)
    {
    case TRANS_FADEIN:
        m_AnimValue = 0.0f;
        // Fades run from 0 to 1 or back at 5 times fSpeed, so fSpeed 1 takes 0.2 units of frame
        // time and fSpeed 2 takes 0.1.
        m_AnimSpeed = 5.0f * fSpeed;
        break;
    case TRANS_FADEOUT:
        m_AnimValue = 1.0f;
        m_AnimSpeed = 5.0f * fSpeed;
        break;
    case TRANS_SLIDELEFT:
    case TRANS_SLIDERIGHT:
        m_AnimValue = float(m_Pos.x);
        m_AnimTarget = float(kind == TRANS_SLIDELEFT ? m_Pos.x - m_Size.cx : m_Pos.x + m_Size.cx);
        // Here fSpeed acts as a duration, unlike in the fades: a width of 200 with fSpeed 0.5
        // moves 400 pixels per unit of frame time and arrives after 0.5. A larger value makes the
        // slide slower.
        m_AnimSpeed = float(m_Size.cx) / fSpeed;
        break;
    default:
        m_AnimKind = TRANS_NONE;
        return;
    }
    m_AnimKind = kind;
}

void Window::AdvanceTransition(Server* server, bool& closed)
{
    closed = false;
    if (m_AnimKind == TRANS_NONE)
        return;
    const float dt = server->m_fFrameTime;
    bool ended = false;
    if (m_AnimKind == TRANS_FADEIN || m_AnimKind == TRANS_FADEOUT)
    {
        if (m_AnimKind == TRANS_FADEIN)
        {
            m_AnimValue += m_AnimSpeed * dt;
            ended = m_AnimValue >= 1.0f;
            if (ended)
                m_AnimValue = 1.0f;
        }
        else
        {
            m_AnimValue -= m_AnimSpeed * dt;
            ended = m_AnimValue <= 0.0f;
            if (ended)
                m_AnimValue = 0.0f;
        }
        // The last step of a closing fade is not applied, because the window closes just below.
        if (!(ended && (m_dwFlags & W_CLOSING)))
            SetAlpha(uint32_t(int64_t(m_AnimValue * 255.0f)));
    }
    else
    {
        const bool left = m_AnimKind == TRANS_SLIDELEFT;
        m_AnimValue += (left ? -m_AnimSpeed : m_AnimSpeed) * dt;
        // The end test depends on the direction, as a slide to the left counts down to its target.
        // A step that overshoots is set back to the target.
        ended = left ? m_AnimValue <= m_AnimTarget : m_AnimValue >= m_AnimTarget;
        if (ended)
            m_AnimValue = m_AnimTarget;
        // The exact position stays in m_AnimValue and only its whole part goes to m_Pos.x, so
        // steps of less than a pixel still add up.
        m_Pos.x = TruncToInt(m_AnimValue);
        UpdateScreenPos();
    }
    if (!ended)
        return;
    m_AnimKind = TRANS_NONE;
    if (m_dwFlags & W_CLOSING)
    {
        // W_CLOSING must be cleared first, since Close returns at once while it is set. The
        // caller's flag is also set before Close, so that nothing here runs after the window has
        // gone to the server.
        m_dwFlags &= ~W_CLOSING;
        closed = true;
        Close(TRANS_NONE, 1.0f);
    }
}

void Window::Close(uint32_t kind, float fSpeed)
{
    // A close is already under way; later calls are ignored, even one that asks for no transition.
    if (m_dwFlags & W_CLOSING)
        return;
    if (kind != TRANS_NONE)
    {
        if (g_sgUI != nullptr)
            g_sgUI->HideTooltip();
        SendEvent(WE_CLOSE, 0, 0);
        StartTransition(kind, fSpeed);
        // StartTransition returns nothing, so m_AnimKind tells whether one runs. If it refused the
        // speed while an earlier transition was running, the close waits for the end of that one.
        if (m_AnimKind != TRANS_NONE)
        {
            m_dwFlags |= W_CLOSING;
            return;
        }
        // No transition runs (an unknown kind, or no speed): waiting for its end would leave the
        // window closing for good, deaf to every later close. It closes now.
        CloseNow();
        return;
    }
    if (m_Parent == nullptr)
        SendEvent(WE_CLOSE, 0, 0);
    CloseNow();
}

void Window::CloseNow()
{
    if (m_Parent != nullptr)
    {
        // A child closes with its parent; closing one alone is not provided.
        VESK_UI_CHECK(false, "0 && \"$TODO\"");
        return;
    }
    VESK_ASSERT(g_sgUI);
    if (g_sgUI != nullptr)
        g_sgUI->CloseWindow(this);
}

// ---- Drag and drop ----

void Window::TrackDrag(InputInfo* input, Server* server)
{
    if ((input->m_Events & IE_LBUTTONDOWN) && HitTest(input->m_MouseX, input->m_MouseY))
    {
        // A press inside the window only arms the drag; it starts once the mouse has moved far
        // enough, so a plain click is no drag.
        m_dwFlags |= W_DRAGARMED;
        m_DragStart[0] = int16_t(input->m_MouseX);
        m_DragStart[1] = int16_t(input->m_MouseY);
    }
    else if (input->m_Events & IE_LBUTTONUP)
        m_dwFlags &= ~W_DRAGARMED;
    else if (m_dwFlags & W_DRAGARMED)
    {
        const int32_t dx = std::abs(input->m_MouseX - m_DragStart[0]);
        const int32_t dy = std::abs(input->m_MouseY - m_DragStart[1]);
        // Up to 3 pixels on both axes count as no movement: from 100, 100 the drag does not start
        // at 103, 97 but does at 104, 100.
        if (dx <= 3 && dy <= 3)
            return;
        // Disarmed before the drag begins, so one press starts at most one drag.
        m_dwFlags &= ~W_DRAGARMED;
        if (server->m_DDSource == nullptr)
            server->BeginDragDrop(this);
    }
}

bool Window::BeginDrag()
{
    int32_t answer = 0, listenerOffset = 0;
    if (m_Listener != nullptr)
    {
        // The listener writes its answer through the two addresses, which are valid only during
        // this call. Bit 0x1 refuses the drag, 0x2 accepts it without adding a sprite here, and
        // 0x4 says that the listener gave an offset.
        SendEvent(WE_BEGINDRAG, reinterpret_cast<intptr_t>(&answer), reinterpret_cast<intptr_t>(&listenerOffset));
        if (answer & 0x1)
            return false;
        if (answer & 0x2)
            return true;
    }
    VESK_ASSERT(g_sgInputServer);
    const int32_t mx = g_sgInputServer != nullptr ? g_sgInputServer->m_CursorX : 0;
    const int32_t my = g_sgInputServer != nullptr ? g_sgInputServer->m_CursorY : 0;
    int32_t width = 0, height = 0, offset = -1;
    Sprite* sp = GetDragSprite(mx, my, width, height, offset);
    // Without a sprite the drag still goes ahead, only with no picture.
    if (sp == nullptr)
        return true;
    int32_t dx, dy;
    const int32_t packed = (answer & 0x4) ? listenerOffset : offset;
    if ((answer & 0x4) || offset != -1)
    {
        // An offset holds x in its low and y in its high 16 bits, both signed: 0xFFF0FFF8 gives
        // -8, -16. The value -1 means that GetDragSprite gave none, but from a listener with bit
        // 0x4 it is taken as the offset -1, -1.
        dx = int16_t(uint32_t(packed) & 0xFFFF);
        dy = int16_t(uint32_t(packed) >> 16);
    }
    else
    {
        // Keeps the picture where the window is: a window at x 100 with the cursor at 130 gives
        // -30.
        dx = m_ScreenPos.x - mx;
        dy = m_ScreenPos.y - my;
    }
    // A width of 0 means that no size was given, and both measures then come from the sprite.
    if (width == 0)
    {
        width = sp->m_Width;
        height = sp->m_Height;
    }
    if (g_sgUI != nullptr)
        g_sgUI->AddDragSprite(sp, dx, dy, width, height, 0xFFFFFFFFu);
    return true;
}

void Window::Drop(Window* target)
{
    // The result is not used, and without a listener a drop has no effect here.
    SendEvent(WE_DROP, reinterpret_cast<intptr_t>(this), reinterpret_cast<intptr_t>(target));
}

Sprite* Window::GetDragSprite(int32_t mouseX, int32_t mouseY, int32_t& width, int32_t& height, int32_t& offset)
{
    (void)mouseX, (void)mouseY, (void)width, (void)height, (void)offset;
    // Leaves the size at 0 and the offset at -1, so BeginDrag uses the sprite's own size and the
    // window's place under the cursor. No reference is added for the caller.
    return m_DrawSprite;
}

} // namespace Vesk::ui
