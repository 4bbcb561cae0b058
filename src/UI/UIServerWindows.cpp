// The UI server's windows: the factory, the top-level list with its drawing and input, drag and
// drop, tooltips, cursors, sprite containers, skins and the server's destructor.
#include <cmath>
#include <strings.h>

#include "Core/AssertText.h"
#include "Core/Log.h"
#include "Core/RootServer.h"
#include "Core/Timer.h"
#include "Input/InputServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderPass.h"
#include "RenderSystem/Shaders.h"
#include "RenderSystem/Texture.h"
#include "RenderSystem/VertexBuffer.h"
#include "UI/Font.h"
#include "UI/UICheck.h"
#include "UI/UIComboBox.h"
#include "UI/UIControls.h"
#include "UI/UIEdit.h"
#include "UI/UIList.h"
#include "UI/UIModelView.h"
#include "UI/UIReportList.h"
#include "UI/UIRichText.h"
#include "UI/UIScrollBar.h"
#include "UI/UIServer.h"
#include "UI/UISprite.h"

namespace Vesk::ui
{

namespace
{

// One row of the table that turns a class name from data into a window kind.
struct ClassName
{
    const char* name;
    int32_t kind;
};

// Each row carries its kind, so the order of rows is free. A new kind needs a row here and a case
// in NewWindow(); with fewer rows than UI_NUM_CLASSES, the empty ones would hand a null name to
// strcasecmp().
const ClassName kClassNames[UI_NUM_CLASSES] = {
    {"Window", UI_WINDOW},     {"Text", UI_TEXT},           {"Image", UI_IMAGE},
    {"Edit", UI_EDIT},         {"ListBox", UI_LISTBOX},     {"ScrollBar", UI_SCROLLBAR},
    {"ProgressBar", UI_PROGRESSBAR}, {"Button", UI_BUTTON}, {"RichText", UI_RICHTEXT},
    {"ReportList", UI_REPORTLIST},   {"VmfView", UI_VMFVIEW}, {"ComboBox", UI_COMBOBOX},
};

// Indices of the mouse buttons in the input server's status buffer, where ProcessInput() takes the
// value 1 as pressed.
constexpr uint32_t kLeftButtonEntry = 257;
constexpr uint32_t kRightButtonEntry = 258;

} // namespace

// The order matters: windows close while the skins, fonts and sprites still exist, since their
// WE_CLOSING handlers and destructors run here. The server leaves the renderer's list of
// restorable resources before its vertex buffer goes, and g_sgUI is cleared last so that code run
// on the way can still reach the server.
Server::~Server()
{
    // Gives back the references AddDragSprite() took for a drag that never ended.
    for (DDSprite& d : m_DDSprites)
        if (d.m_Sprite != nullptr)
            d.m_Sprite->Release();
    m_DDSprites.Clear();
    FreeStrings();
    CloseAllWindows();
    if (m_Renderer != nullptr)
        m_Renderer->UnregisterRestorableResource(this);
    while (ListClass* skin = m_Skins.m_Head)
    {
        // Unlinked first, because Release() may delete the skin and its list links with it.
        m_Skins.Remove(skin);
        static_cast<Skin*>(skin)->Release();
    }
    for (Font* f : m_FntArr)
        delete f;
    m_FntArr.Clear();
    for (Cursor& c : m_CursArr)
        if (c.m_Texture != nullptr)
            c.m_Texture->Release();
    m_CursArr.Clear();
    while (ListClass* l = m_SpriteContainers.m_Head)
    {
        m_SpriteContainers.Remove(l);
        delete static_cast<SpriteContainer*>(l);
    }
    delete m_VB;
    m_VB = nullptr;
    delete m_uiShader;
    m_uiShader = nullptr;
    if (m_uiShaderDiffuse != nullptr)
        m_uiShaderDiffuse->Release();
    if (m_uiShaderAlpha != nullptr)
        m_uiShaderAlpha->Release();
    m_uiShaderDiffuse = m_uiShaderAlpha = nullptr;
    g_sgUI = nullptr;
}

// ---- The factory ----

int32_t Server::FindClassKind(const char* className)
{
    if (className == nullptr)
        return -1;
    for (const ClassName& c : kClassNames)
        if (strcasecmp(c.name, className) == 0)
            return c.kind;
    return -1;
}

// The new window is not put into m_Windows: the caller owns it until it is linked somewhere. An
// unknown kind is reported and gives null.
Window* Server::NewWindow(int32_t kind)
{
    switch (kind)
    {
    case UI_WINDOW:
        return new Window();
    case UI_TEXT:
        return new TextCtrl();
    case UI_IMAGE:
        return new ImageCtrl();
    case UI_PROGRESSBAR:
        return new ProgressBarCtrl();
    case UI_BUTTON:
        return new ButtonCtrl();
    case UI_SCROLLBAR:
        return new ScrollBarCtrl();
    case UI_EDIT:
        return new EditCtrl();
    case UI_LISTBOX:
        return new ListCtrl();
    case UI_COMBOBOX:
        return new ComboBoxCtrl();
    case UI_RICHTEXT:
        return new RichTextCtrl();
    case UI_REPORTLIST:
        return new ReportListCtrl();
    case UI_VMFVIEW:
        return new ModelViewCtrl();
    default:
        VESK_UI_CHECK(false, "0");
        return nullptr;
    }
}

// An unknown name gives null quietly, without the report an unknown kind causes.
Window* Server::NewWindow(const char* className)
{
    VESK_ASSERT(className);
    const int32_t kind = FindClassKind(className);
    return kind >= 0 ? NewWindow(kind) : nullptr;
}

// Right and bottom are exclusive: 10 to 110 is 100 pixels wide. A rectangle less than one pixel
// wide or high gives null. The caption strip spans the full width and is 18 pixels high.
Window* Server::NewWindowRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t w = right - left, h = bottom - top;
    if (w < 1 || h < 1)
        return nullptr;
    Window* window = new Window();
    window->SetSize(w, h);
    window->m_dwFlags |= W_FRAME;
    window->m_Pos = {left, top};
    window->UpdateScreenPos();
    window->m_dwWindowColor = m_DefWindowColor;
    window->m_CaptionRect = {0, 0, w, 18};
    window->m_dwTextFormat = TF_HCENTER | TF_VCENTER;
    // From here on the server owns the window and deletes it in CloseWindow() or
    // CloseAllWindows().
    m_Windows.AddTail(window);
    return window;
}

// The event goes out while the window is still whole. Both callers have unlinked the window
// before, so a handler that walks m_Windows no longer meets it.
void Server::DestroyWindow(Window* w)
{
    w->SendEvent(WE_CLOSING, 0, 0);
    delete w;
}

void Server::CloseWindow(Window* pWnd)
{
    VESK_ASSERT(pWnd);
    if (pWnd == nullptr)
        return;
    // During input the windows are on the call stack and in the loop of ProcessInput(), so
    // deletion waits until that loop is over. Each window is queued once.
    if (m_bInInput)
    {
        for (Window* w : m_PendingClose)
            if (w == pWnd)
                return;
        m_PendingClose.Add(pWnd);
        return;
    }
    // Only top-level windows close here. The pointer is merely compared until it is found in the
    // list, so one to a window already closed is ignored without being read.
    bool listed = false;
    for (Window* w = GetFirstWindow(); w != nullptr && !listed; w = Window::Next(w))
        listed = w == pWnd;
    if (!listed)
        return;
    m_Windows.Remove(pWnd);
    // Taken before the deletion, because the listener hears of WE_CLOSED when the window no longer
    // exists; that is why the event carries a null window and only the id.
    IWindowListener* listener = (pWnd->m_dwFlags & W_NOTIFYCLOSED) ? pWnd->m_Listener : nullptr;
    const int32_t id = pWnd->m_UniqueID;
    DestroyWindow(pWnd);
    if (listener != nullptr)
    {
        WindowEvent e = {nullptr, id, WE_CLOSED, 0, 0};
        listener->OnEvent(&e);
    }
    // The tooltip may belong to a child of the closed window. State 2 keeps ProcessInput() from
    // using m_TooltipWindow again, and the fade is drawn from the saved rectangle and text.
    if (m_TooltipWindow != nullptr)
        HideTooltip();
}

// Reads the head afresh each time, so a WE_CLOSING handler may change the list. Windows are
// deleted at once and no WE_CLOSED is sent.
void Server::CloseAllWindows()
{
    while (Window* w = GetFirstWindow())
    {
        m_Windows.Remove(w);
        DestroyWindow(w);
    }
}

// Finds a direct child, never a top-level window itself. The first top-level window that contains
// the cursor ends the search, so its bare area gives null. Among overlapping children the one
// nearest the tail wins.
Window* Server::FindWindowUnderCursor(bool skipHidden)
{
    if (m_InpServer == nullptr)
        return nullptr;
    const int32_t x = m_InpServer->m_CursorX, y = m_InpServer->m_CursorY;
    for (Window* w = GetFirstWindow(); w != nullptr; w = Window::Next(w))
    {
        if (skipHidden && (w->m_dwFlags & W_HIDDEN))
            continue;
        if (!w->HitTest(x, y))
            continue;
        for (Window* c = static_cast<Window*>(w->m_Children.m_Tail); c != nullptr; c = Window::Prev(c))
            if (!(skipHidden && (c->m_dwFlags & W_HIDDEN)) && c->HitTest(x, y))
                return c;
        return nullptr;
    }
    return nullptr;
}

// ---- Input ----

void Server::ProcessInput()
{
    // Bit 2 of the state means fading out, bit 1 that the resting mouse has been dealt with. The
    // fade takes 4 alpha per unit of time: at 0.016 a frame a full tooltip is gone after 16
    // frames. Only then is the window pointer cleared.
    if (m_TooltipState & 2)
    {
        m_TooltipAlpha -= m_fFrameTime * 4.0f;
        if (m_TooltipAlpha < 0.0f)
        {
            m_TooltipAlpha = 0.0f;
            m_TooltipState = 0;
            m_TooltipWindow = nullptr;
        }
    }
    if (m_Windows.m_Head == nullptr)
        return;
    // Done before any hit test below, so that the tests use this frame's positions.
    for (Window* w = GetFirstWindow(); w != nullptr; w = Window::Next(w))
        if (!(w->m_dwFlags & W_HIDDEN))
            w->UpdateScreenPos();
    VESK_ASSERT(m_InpServer);
    if (m_InpServer == nullptr)
        return;
    InputServer& in = *m_InpServer;
    // Only the last key and the last character of the frame reach the windows; 0 means none.
    m_Input.m_Key = in.m_nNumKeys > 0 ? in.GetKey(in.m_nNumKeys - 1) : 0;
    m_Input.m_Char =
        in.m_nNumChars > 0 && in.m_nNumChars <= int32_t(InputServer::kQueueSize) ? in.m_CharQueue[in.m_nNumChars - 1] : 0;
    m_Input.m_MouseX = in.m_CursorX;
    m_Input.m_MouseY = in.m_CursorY;
    m_Input.m_Wheel = in.m_MouseWheel;
    m_Input.m_Events = 0;
    const bool left = in.m_arStatusBuffer != nullptr && in.m_arStatusBuffer[kLeftButtonEntry] == 1;
    const bool right = in.m_arStatusBuffer != nullptr && in.m_arStatusBuffer[kRightButtonEntry] == 1;
    // m_MouseButtons keeps the state of the last frame, bit 1 for left and bit 2 for right, so a
    // held button gives one event on the press and one on the release.
    if (left && !(m_MouseButtons & 1))
    {
        m_MouseButtons |= 1;
        m_Input.m_Events |= IE_LBUTTONDOWN;
        const float t = GlobalTimer::GetTime();
        // A double click comes together with its button-down event: presses at 10.0 and 10.3 are
        // 0.3 apart, below 0.4. The starting value of -1000 keeps the very first press from
        // counting as one.
        if (t - m_fLastClickTime < kDoubleClickTime)
            m_Input.m_Events |= IE_DBLCLICK;
        m_fLastClickTime = t;
    }
    else if (!left && (m_MouseButtons & 1))
    {
        m_MouseButtons &= ~1u;
        m_Input.m_Events |= IE_LBUTTONUP;
    }
    if (right && !(m_MouseButtons & 2))
    {
        m_MouseButtons |= 2;
        m_Input.m_Events |= IE_RBUTTONDOWN;
    }
    else if (!right && (m_MouseButtons & 2))
    {
        m_MouseButtons &= ~2u;
        m_Input.m_Events |= IE_RBUTTONUP;
    }
    const int32_t mx = m_Input.m_MouseX, my = m_Input.m_MouseY;

    if (m_DDSource != nullptr)
    {
        Window* target = nullptr;
        // A target without children stays the target while the mouse is on it. One with children
        // is searched again, since the mouse may have moved onto a child.
        if (m_DDTarget != nullptr && m_DDTarget->HitTest(mx, my) && m_DDTarget->m_Children.m_Head == nullptr)
            target = m_DDTarget;
        else
            for (Window* w = GetFirstWindow(); w != nullptr && target == nullptr; w = Window::Next(w))
                if (!(w->m_dwFlags & (W_HIDDEN | W_DISABLED)) && w->HitTest(mx, my))
                    target = w->HitTestChild(mx, my);
        // The old target hears of the leave before the new one hears of the enter, and m_DDTarget
        // changes only after both.
        if (target != m_DDTarget)
        {
            if (m_DDTarget != nullptr)
                m_DDTarget->SendEvent(WE_DRAGLEAVE, reinterpret_cast<intptr_t>(m_DDTarget), 0);
            if (target != nullptr)
                target->SendEvent(WE_DRAGENTER, reinterpret_cast<intptr_t>(target), 0);
            m_DDTarget = target;
        }
        if (m_Input.m_Events & IE_LBUTTONUP)
        {
            // The drop comes first, because EndDragDrop() forgets source and target and releases
            // the sprites. Released over no window, the source gets a null target.
            m_DDSource->Drop(m_DDTarget);
            EndDragDrop();
        }
    }

    if (!(m_TooltipState & 2))
    {
        const bool anyEvent = m_Input.m_Events != 0;
        if (m_TooltipWindow != nullptr)
        {
            // A click or the wheel hides the tooltip, and so does leaving the window or hiding it;
            // otherwise it fades in at the rate it fades out.
            if (anyEvent || m_Input.m_Wheel != 0)
                m_TooltipState = 2;
            else if (m_TooltipWindow->HitTest(mx, my))
            {
                if (m_TooltipWindow->m_dwFlags & W_HIDDEN)
                    m_TooltipState = 2;
                else
                    m_TooltipAlpha = std::min(1.0f, m_TooltipAlpha + m_fFrameTime * 4.0f);
            }
            else
                m_TooltipState = 2;
        }
        else
        {
            // Movement or a click restarts the hover time and clears bit 1, so the next rest may
            // ask for a tooltip again.
            if (mx != m_TooltipMouseX || my != m_TooltipMouseY || anyEvent)
            {
                m_TooltipMouseX = mx;
                m_TooltipMouseY = my;
                m_TooltipState &= ~1u;
                m_TooltipHoverTime = 0.0f;
            }
            else if (!(m_TooltipState & 1))
            {
                m_TooltipHoverTime += m_fFrameTime;
                if (m_TooltipHoverTime > kTooltipDelay)
                {
                    // Set before the listener is asked, so that it is asked once per rest of the
                    // mouse, also when it has no text to offer.
                    m_TooltipState |= 1;
                    m_TooltipAlpha = 0.0f;
                    Window* w = FindWindowUnderCursor(true);
                    m_TooltipWindow = nullptr;
                    if (w != nullptr && w->m_Listener != nullptr)
                    {
                        m_TooltipText = "";
                        // The event carries the address of m_TooltipText for the listener to fill.
                        // A zero result or an empty text means no tooltip.
                        WindowEvent e = {w, w->m_UniqueID, WE_TOOLTIP, reinterpret_cast<intptr_t>(&m_TooltipText), 0};
                        if (w->m_Listener->OnEvent(&e) != 0 && !m_TooltipText.Empty())
                        {
                            int32_t tw = 0, th = 0;
                            GetTextExtentPixels(0, m_TooltipText.Get(), tw, th);
                            // The margins match DrawTooltip(), which sets the text 2 pixels from
                            // the left and 1 from the top, inside a one-pixel frame.
                            const int32_t width = tw + 4, height = th + 3;
                            int32_t left0 = mx, top0 = my + 20;
                            // Moved back so the box ends at the screen edge: on a 1024 wide screen
                            // a 64 wide box at x = 1000 starts at 960.
                            if (left0 + width > int32_t(GetWidth()))
                                left0 = int32_t(GetWidth()) - width;
                            if (top0 + height > int32_t(GetHeight()))
                                top0 = int32_t(GetHeight()) - height;
                            m_TooltipRect = {left0, top0, left0 + width, top0 + height};
                            m_TooltipWindow = w;
                        }
                    }
                }
            }
        }
    }

    m_bClickConsumed = false;
    // While this is set, CloseWindow() only queues, so the next pointer taken below stays valid
    // through OnInput().
    m_bInInput = true;
    for (Window* w = GetFirstWindow(); w != nullptr;)
    {
        Window* next = Window::Next(w);
        if (!(w->m_dwFlags & (W_HIDDEN | W_DISABLED)))
            w->OnInput(&m_Input, this);
        w = next;
    }
    // Must be cleared before the queue is worked off, or CloseWindow() would find the windows
    // already queued and return without closing them.
    m_bInInput = false;
    for (int32_t i = 0; i < m_PendingClose.Size(); ++i)
        CloseWindow(m_PendingClose[i]);
    m_PendingClose.Clear();
}

// The frame time is kept for the fades and the hover time of the next ProcessInput(). Windows are
// drawn from the head, so later ones cover earlier ones.
void Server::DrawWindows(float frameTime)
{
    if (!m_bEnabled)
        return;
    m_fFrameTime = frameTime;
    for (Window* w = GetFirstWindow(); w != nullptr;)
    {
        Window* next = Window::Next(w);
        if (!(w->m_dwFlags & W_HIDDEN))
            w->Draw(this);
        w = next;
    }
    // The collected popups come after all windows so that nothing but the tooltip covers them.
    // W_DEFERDRAW stays set during Draw() and is cleared afterwards, ready for the next frame.
    for (int32_t i = 0; i < m_PopupWindows.Size(); ++i)
    {
        m_PopupWindows[i]->Draw(this);
        m_PopupWindows[i]->m_dwFlags &= ~W_DEFERDRAW;
    }
    m_PopupWindows.Clear();
    m_PopupWindows.GrowTo(8);
    if (m_TooltipWindow != nullptr)
        DrawTooltip();
}

void Server::DrawTooltip()
{
    // Places the alpha in the top byte: 0.5 becomes 128, so 0x80000000. Used alone as a colour
    // this is black at that alpha, for frame and text.
    const uint32_t a = uint32_t(std::lround(m_TooltipAlpha * 255.0f)) << 24;
    const float x1 = float(m_TooltipRect.left), y1 = float(m_TooltipRect.top);
    const float x2 = float(m_TooltipRect.right), y2 = float(m_TooltipRect.bottom);
    DrawTexturedRect(x1, y1, x2, y2, a | 0xFFFFE1u, nullptr);
    DrawRect(x1, y1, x2, y1 + 1, a);
    DrawRect(x1, y1, x1 + 1, y2, a);
    DrawRect(x2 - 1, y1, x2, y2, a);
    DrawRect(x1, y2 - 1, x2, y2, a);
    DrawText(0, x1 + 2, y1 + 1, a, m_TooltipText.Get());
}

// ---- Drag and drop ----

bool Server::BeginDragDrop(Window* sourceWindow)
{
    // One drag runs at a time. The window may refuse in BeginDrag(), and m_DDSource is set only
    // once it has agreed, so a refused drag leaves no source behind.
    VESK_ASSERT(sourceWindow);
    VESK_ASSERT_TEXT(m_DDSource == nullptr, "m_DDSource==NULL");
    if (sourceWindow == nullptr || m_DDSource != nullptr)
        return false;
    if (!sourceWindow->BeginDrag())
        return false;
    m_DDSource = sourceWindow;
    m_DDTarget = nullptr;
    return true;
}

bool Server::AddDragSprite(Sprite* sprite, int32_t offsetX, int32_t offsetY, int32_t width, int32_t height,
                           uint32_t color)
{
    VESK_ASSERT_TEXT(sprite != nullptr, "sprite!=NULL");
    if (sprite == nullptr)
        return false;
    // The members of DDSprite have the size before the offset, the reverse of the parameters. The
    // reference taken next keeps the sprite alive until EndDragDrop() or the destructor.
    m_DDSprites.Add({sprite, width, height, offsetX, offsetY, color});
    sprite->AddRef();
    return true;
}

// Also serves to cancel a drag: it calls no Drop() and sends no WE_DRAGLEAVE.
void Server::EndDragDrop()
{
    m_DDSource = m_DDTarget = nullptr;
    for (DDSprite& d : m_DDSprites)
        d.m_Sprite->Release();
    m_DDSprites.Clear();
}

// ---- Cursors, sprites, skins ----

bool Server::LoadCursor(int32_t hotX, int32_t hotY, int32_t width, int32_t height, const char* strTexture)
{
    if (m_Renderer == nullptr || strTexture == nullptr)
        return false;
    uint32_t mips = 0;
    m_Renderer->GetTextureOption(RenderServer::TO_FULL_MIPS, &mips);
    // The option belongs to the renderer and affects other textures too, so it is off only for
    // this one creation and is put back before the result is tested, also after a failure.
    m_Renderer->SetTextureOption(RenderServer::TO_FULL_MIPS, 0);
    Texture* texture = m_Renderer->CreateTexture(strTexture);
    m_Renderer->SetTextureOption(RenderServer::TO_FULL_MIPS, mips);
    if (texture == nullptr)
        return false;
    // The cursor's number for SetCursor() is its index here, so the order of loading decides it.
    // The destructor releases the texture.
    m_CursArr.Add({hotX, hotY, width, height, texture});
    return true;
}

// -1 selects no cursor. Any other number outside the loaded cursors leaves the current choice as
// it is.
void Server::SetCursor(int32_t nCur)
{
    VESK_ASSERT_TEXT(nCur == -1 || (nCur >= 0 && nCur < m_CursArr.Size()),
                     "nCur == -1 || (nCur >= 0 && nCur < m_CursArr.Size())");
    if (nCur >= -1 && nCur < m_CursArr.Size())
        m_nCurCursor = nCur;
}

SpriteContainer* Server::LoadSprites(uint32_t id, const char* path)
{
    SpriteContainer* c = new SpriteContainer();
    BufString<32, 0> resolved;
    // A null path is resolved as an empty one. The container is named by the resolved path, not by
    // the path passed in.
    ResolvePathTo(path != nullptr ? path : "", resolved);
    if (!c->LoadFile(resolved.Get()))
    {
        delete c;
        return nullptr;
    }
    c->SetId(id);
    c->SetName(resolved.Get());
    // Only a loaded container is linked; from then on the server owns it until its destructor
    // runs.
    m_SpriteContainers.AddTail(c);
    return c;
}

// Containers are searched in the order of loading, so the first of two sprites with the same name
// wins. No reference is added here.
Sprite* Server::FindSprite(const char* name) const
{
    for (ListClass* l = m_SpriteContainers.m_Head; l != nullptr; l = l->m_Next)
        if (Sprite* sp = static_cast<SpriteContainer*>(l)->FindSprite(name))
            return sp;
    return nullptr;
}

int32_t Server::GetNumSkins() const
{
    int32_t n = 0;
    for (ListClass* l = m_Skins.m_Head; l != nullptr; l = l->m_Next)
        ++n;
    return n;
}

// A skin's number is its position in the list, so removing a skin renumbers those behind it. A
// number outside the list, negative ones included, gives null, and no reference is added here.
Skin* Server::GetSkin(int32_t skinID) const
{
    VESK_ASSERT_TEXT(skinID < GetNumSkins(), "skinID < GetNumSkins()");
    int32_t i = 0;
    for (ListClass* l = m_Skins.m_Head; l != nullptr; l = l->m_Next, ++i)
        if (i == skinID)
            return static_cast<Skin*>(l);
    return nullptr;
}

} // namespace Vesk::ui
