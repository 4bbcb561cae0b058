// The base of every window and control of the UI toolkit. A window is a rectangle placed
// relative to its parent, with an optional caption text, colours, a font, a sprite or skin to
// draw its body with and an ordered list of child windows. Windows are read from VScript blocks
// (one "control" block per child), drawn and given input by the UI server, and report what
// happens to them as numbered events to an optional listener. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/ListClass.h"
#include "Core/RefClass.h"

namespace Vesk
{

class VScriptBlock;

namespace ui
{

class Server;
class Sprite;
class Window;
struct InputInfo;

// Window flags (m_dwFlags). The "Flags" key of a window file replaces the whole word.
enum : uint32_t
{
    W_HIDDEN = 0x2,
    W_HITTEST = 0x8,
    W_DISABLED = 0x10,
    W_FRAME = 0x20,
    W_FONTSCALE = 0x40,
    W_OWNERDRAW = 0x80,
    W_DEFERDRAW = 0x100,
    W_ARROWFOCUS = 0x200,
    W_ENTERCLICK = 0x400,
    W_NOTIFYCLOSED = 0x1000,
    W_TEXTFADE = 0x2000,
    W_DRAGARMED = 0x8000000,
    W_CLOSING = 0x10000000,
    W_LISTENERINPUT = 0x20000000,
};

// Text placement bits (m_dwTextFormat).
enum : uint32_t
{
    TF_RIGHT = 0x2,
    TF_BOTTOM = 0x4,
    TF_HCENTER = 0x8,
    TF_VCENTER = 0x10,
};

// Class kinds: GetClassKind, and the server's factory.
enum ClassKind : int32_t
{
    UI_WINDOW = 0,
    UI_TEXT = 1,
    UI_IMAGE = 2,
    UI_EDIT = 3,
    UI_LISTBOX = 4,
    UI_SCROLLBAR = 5,
    UI_PROGRESSBAR = 6,
    UI_BUTTON = 7,
    UI_RICHTEXT = 8,
    UI_REPORTLIST = 9,
    UI_VMFVIEW = 10,
    UI_COMBOBOX = 11,
    UI_NUM_CLASSES = 12,
};

// Events of the base window and of the server.
enum : uint32_t
{
    WE_CLOSING = 100,
    WE_DRAGENTER = 110,
    WE_DRAGLEAVE = 111,
    WE_BEGINDRAG = 124,
    WE_DROP = 125,
    WE_CLOSE = 126,
    WE_CLOSED = 127,
    WE_TOOLTIP = 3002,
};

// Window commands of the base.
enum : uint32_t
{
    WC_SHOW_HIDE = 108,
    WC_IS_HIDDEN = 109,
    WC_ENABLE = 112,
    WC_IS_ENABLED = 113,
    WC_TEXTFORMAT = 114,
    WC_MOVE = 116,
};

// Transition kinds.
enum : uint32_t
{
    TRANS_NONE = 0,
    TRANS_FADEIN = 1,
    TRANS_FADEOUT = 2,
    TRANS_SLIDELEFT = 3,
    TRANS_SLIDERIGHT = 4,
};

// What a window hands to its listener. The parameters are pointer-wide: many carry pointers.
struct WindowEvent
{
    Window* m_Window; // null for WE_CLOSED
    int32_t m_UniqueID;
    uint32_t m_Code;
    intptr_t m_Param1;
    intptr_t m_Param2;
};

// The sounds of a window; the owner sets m_Sounds and gives the values their meaning.
struct WindowSounds
{
    uint32_t HoverOn;
    uint32_t HoverOff;
    uint32_t Click;
    uint32_t Reserved[2];
    void (*SoundPlayer)(uint32_t sound);
};

class IWindowListener
{
public:
    virtual ~IWindowListener() = default;
    // True: SetListener gives the listener the window's input first.
    virtual bool WantsInput() = 0;
    // True when the listener consumed the input.
    virtual bool OnInput(Window* window, InputInfo* input) = 0;
    virtual int32_t OnEvent(WindowEvent* event) = 0;
    // The body of a window with neither skin nor draw sprite.
    virtual void OnDraw(Server* server, Window* window) { (void)server, (void)window; }
    // A control with W_OWNERDRAW.
    virtual void OnOwnerDraw(Server* server, Window* window) { (void)server, (void)window; }
    // One part of a report-list cell.
    virtual void OnDrawItem(Server* server, Window* window, uint32_t cell, uint32_t kind, void* record)
    {
        (void)server, (void)window, (void)cell, (void)kind, (void)record;
    }
    // After a window and its children have been drawn.
    virtual void OnPostDraw(Server* server, Window* window) { (void)server, (void)window; }
};

// A look that draws whole windows in place of their own bodies. Counted; the server keeps a
// list of them (which nothing fills yet).
class Skin : public RefClass, public ListClass
{
public:
    ~Skin() override = default;
    virtual void Reserved0() {}
    virtual void Reserved1() {}
    virtual void Draw(Server* server, Window* window) = 0;
    virtual void DrawDropList(Server* server, int32_t x, int32_t y, int32_t width, int32_t height,
                              uint32_t color, int32_t kind) = 0;
};

struct WindowPoint
{
    int32_t x;
    int32_t y;
};

struct WindowSize
{
    uint16_t cx;
    uint16_t cy;
};

struct WindowRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// A block shared by a window and its references: dirty rectangles or the window sprite table.
// The last holder frees it, so a reference stays valid after its source is deleted.
template <class T> struct SharedBlock
{
    int32_t m_Refs = 1;
    int32_t m_Count = 0;
    T* m_Items = nullptr;
    bool m_Owned = true; // the last holder deletes the items (else they are borrowed)
};

class Window : public ListClass
{
public:
    // A text buffer is regrown, with this much room, when it has less than that beyond the text.
    static constexpr size_t kTextSlack = 65;

    Window();
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // ---- Virtual operations ----
    virtual bool Load(const VScriptBlock* bl);
    virtual int32_t GetClassKind() { return UI_WINDOW; }
    virtual void SetSize(int32_t width, int32_t height);
    virtual void Scale(float fx, float fy);
    virtual void SetFontScale(bool enable, float screenWidth, float screenHeight);
    virtual void GetTextExtent(int32_t& width, int32_t& height);
    virtual void Draw(Server* server);
    virtual void OnInput(InputInfo* input, Server* server);
    virtual bool Command(uint32_t code, intptr_t p1, intptr_t p2);
    virtual Window* CreateReference();
    virtual bool CanFocus() { return false; }
    virtual bool HasFocus() { return CanFocus(); }
    virtual bool BeginDrag();
    virtual void Drop(Window* target);
    virtual Sprite* GetDragSprite(int32_t mouseX, int32_t mouseY, int32_t& width, int32_t& height,
                                  int32_t& offset);

    // ---- The rest ----
    void SetWindowTextA(const char* text);
    const char* GetWindowText() const { return m_strWindowText != nullptr ? m_strWindowText : ""; }
    void SetNumDirtyRects(int32_t count);
    int32_t GetNumDirtyRects() const { return m_DirtyRects != nullptr ? m_DirtyRects->m_Count : 0; }
    WindowRect* GetDirtyRects() const { return m_DirtyRects != nullptr ? m_DirtyRects->m_Items : nullptr; }
    void UpdateScreenPos();
    Sprite* FindSprite(const char* name) const;
    // Gives the window a sprite table that its references share: owned, the sprites (made with
    // array new) are deleted with the table; borrowed (a sprite container's, say), they must
    // outlive the window and its references.
    void SetWindowSprites(Sprite* sprites, int32_t count, bool owned = true);
    Window* AddControl(const char* className, const WindowRect* rect);
    void SetListener(IWindowListener* listener);
    int32_t SendEvent(uint32_t code, intptr_t p1, intptr_t p2);
    Window* FindChildById(int32_t id) const;
    bool SetSkin(int32_t skinIndex);
    void SetFont(uint8_t index) { m_Font = index; }
    Window* HitTestChild(int32_t x, int32_t y);
    // The hit area: left and top edges outside, right and bottom inside; the dirty rectangles
    // replace the box when there are any.
    bool HitTest(int32_t x, int32_t y) const;
    bool FocusFirst();
    bool FocusNext();
    bool FocusPrev();
    void SetAlpha(uint32_t dwAlpha);
    void StartTransition(uint32_t kind, float fSpeed);
    void Close(uint32_t kind, float fSpeed);
    // Hands a top-level window to the server's close (a child cannot close alone).
    void CloseNow();
    void TrackDrag(InputInfo* input, Server* server);
    void RefBaseWindow(Window* w);
    // Offsets of a text of the given size inside a box, by m_dwTextFormat.
    void PlaceText(int32_t boxWidth, int32_t boxHeight, int32_t textWidth, int32_t textHeight, int32_t& x,
                   int32_t& y) const;
    // Unlinks a child from m_Children (the caller then owns it).
    void RemoveChild(Window* child);
    Window* GetFirstChild() const { return static_cast<Window*>(m_Children.m_Head); }
    static Window* Next(const Window* w) { return static_cast<Window*>(w->m_Next); }
    static Window* Prev(const Window* w) { return static_cast<Window*>(w->m_Prev); }

    WindowPoint m_Pos = {0, 0};
    WindowSize m_Size = {300, 300};
    WindowPoint m_ScreenPos = {0, 0};
    int16_t m_DragStart[2] = {0, 0};
    uint32_t m_dwFlags = 0;
    uint32_t m_dwWindowColor = 0xFFFFFFFFu;
    uint32_t m_dwTextColor = 0xFFFFFFFFu;
    WindowRect m_CaptionRect = {0, 0, 0, 0};
    char* m_strWindowText = nullptr;
    int32_t m_TextBufSize = 0;
    uint8_t m_Font = 0;
    uint32_t m_dwTextFormat = 0;
    uint8_t m_Alpha = 255;
    uint32_t m_dwGroupID = 0;
    int32_t m_UniqueID = -1;
    ListClassContainer m_Children;
    Window* m_Parent = nullptr;
    float m_AnimValue = 0.0f;
    float m_AnimTarget = 0.0f;
    float m_AnimSpeed = 0.0f;
    uint32_t m_AnimKind = TRANS_NONE;
    bool m_bReference = false;
    SharedBlock<WindowRect>* m_DirtyRects = nullptr;
    SharedBlock<Sprite>* m_WindowSprites = nullptr;
    Sprite* m_DrawSprite = nullptr;
    IWindowListener* m_Listener = nullptr;
    Skin* m_Skin = nullptr;
    Window* m_FocusedChild = nullptr;
    WindowSounds* m_Sounds = nullptr;

protected:
    // Draws the window's text in a box, placed by m_dwTextFormat and clipped to the box.
    void DrawTextInBox(Server* server, int32_t x, int32_t y, int32_t cx, int32_t cy, bool scaled, float scaleX,
                       float scaleY);
    bool CanTakeFocus(Window* w) const;
    bool MoveFocus(bool forward);
    void AdvanceTransition(Server* server, bool& closed);
    void AppendChild(Window* child);
};

} // namespace ui
} // namespace Vesk
