/*
 * Provides Win32-style windows, window classes and a message queue, backed by SDL2 when a display
 * is usable and by plain records otherwise. Messages enter the queue through PostMessage or
 * through the pump that translates SDL events; PeekMessageA takes them out in order and
 * DispatchMessageA hands them to the window's procedure. A class has to be registered before a
 * window can be created from it. Everything is kept in one state object behind one mutex that is
 * not recursive, so code holding it must not call the public functions that lock it.
 */
#include "Platform/window/Window.h"

#include "Platform/os/Os.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#if VESK_HAVE_SDL2
#include "Platform/input/InputSource.h"

#include <SDL.h>
#endif

namespace Vesk::window
{

// What an HWND points to. CreateWindow allocates it, the window list in the state holds it, and
// DestroyWindow deletes it.
struct WindowObject
{
    std::string className;
    // Copied from the class at creation, so the window keeps working after its class is
    // unregistered.
    WNDPROC procedure = nullptr;
    uint32_t style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool minimized = false;
    // Counts frames handed to PresentFrame, also when no real window shows them.
    uint32_t presented = 0;
#if VESK_HAVE_SDL2
    // Null without a real window, so each use checks it first.
    SDL_Window* sdl = nullptr;
    std::string openGlRefused; // why SDL made it without OpenGL, when asked for it
#endif
};

namespace
{

// Names are unique when compared without regard to ASCII case; RegisterClassEx sees to that.
struct ClassRecord
{
    std::string name;
    WNDPROC procedure;
};

// All shared data of the window layer. The helpers that take a State expect the caller to hold the
// mutex, except PumpSdl, which locks it itself.
struct State
{
    std::mutex mutex;
    // Signalled by PostMessage and waited on only when there is no SDL back-end.
    std::condition_variable posted;
    std::deque<MSG> queue;
    std::vector<ClassRecord> classes;
    // In order of creation. The first one serves as the active window and as the origin for the
    // cursor calls.
    std::vector<HWND> windows;
    // Replaced by the desktop size when SDL starts, or by SetHeadlessScreenSize.
    int32_t screenW = 1280, screenH = 720;
    int cursorCount = 0;
    // Relative to a window's client area, not to the screen; GetCursorPos and SetCursorPos
    // convert.
    POINT cursor = {0, 0};
    // Three ramps of 256 entries in a row: red, green, blue.
    uint16_t gamma[768];
    // Until this is true, the sdl flag below says nothing about the back-end.
    bool backendChosen = false;
    bool sdl = false;
    bool openGl = false; // real windows are made for OpenGL

    State()
    {
        // Starts as a straight ramp: 257 stretches 8 bits to the full 16, so 0 stays 0, 128 gives
        // 32896 and 255 gives 65535.
        for (int i = 0; i < 256; ++i)
            gamma[i] = gamma[256 + i] = gamma[512 + i] = uint16_t(i * 257);
    }
};

// Built on first use; the language makes that first call sound even when several threads race to
// it.
State& S()
{
    static State state;
    return state;
}

// Compares without regard to case, for ASCII letters only and independent of the locale. The
// second name must not be null.
bool SameName(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Compares pointer values without following them, so a handle whose window is already destroyed
// can still be asked about. Null is never known.
bool Known(State& s, HWND w)
{
    return w && std::find(s.windows.begin(), s.windows.end(), w) != s.windows.end();
}

// A size message changes the window's state as it is queued, whichever back-end sent it.
void ApplySizeMessage(State& s, const MSG& m)
{
    if (m.message != WM_SIZE || !Known(s, m.hwnd))
        return;
    m.hwnd->minimized = m.wParam == SIZE_MINIMIZED;
    // Minimizing leaves width and height alone, so the later restore message can report the size
    // from before.
    if (!m.hwnd->minimized)
    {
        // The size travels as two 16-bit halves of lParam: 800 by 600 is 600 in the high half and
        // 800 in the low one.
        int32_t w = LOWORD_SIGNED(m.lParam), h = HIWORD_SIGNED(m.lParam);
        if (w > 0 && h > 0)
        {
            m.hwnd->width = w;
            m.hwnd->height = h;
        }
    }
}

#if VESK_HAVE_SDL2
// Picks the back-end on first use: SDL2 when a display is there and its video starts.
bool UseSdl(State& s)
{
    if (!s.backendChosen)
    {
        // Marked before the attempt, so a failed start is not tried again and the choice holds for
        // the rest of the run.
        s.backendChosen = true;
        s.sdl = !os::IsHeadless() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (s.sdl)
        {
            SDL_DisplayMode mode;
            // If the desktop mode cannot be read, the screen size stays as it was.
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
            {
                s.screenW = mode.w;
                s.screenH = mode.h;
            }
        }
    }
    return s.sdl;
}

HWND FromSdl(State& s, uint32_t windowId)
{
    for (HWND w : s.windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == windowId)
            return w;
    // An event whose window id matches nothing goes to the first window, or to none when the list
    // is empty.
    return s.windows.empty() ? nullptr : s.windows.front();
}

// Latin-1 code of a one- or two-byte UTF-8 sequence; 0 for anything else.
uint32_t Latin1(const unsigned char*& p)
{
    if (p[0] < 0x80)
        return *p++;
    if ((p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80)
    {
        // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. C4 80 gives 256, which no longer fits and
        // becomes 0.
        uint32_t c = (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        p += 2;
        return c < 256 ? c : 0;
    }
    // Steps over a longer or broken sequence as a unit: E2 82 AC moves on by three bytes and
    // yields one 0. The terminating zero is no continuation byte, so the loop stops there.
    ++p;
    while ((*p & 0xC0) == 0x80)
        ++p;
    return 0;
}

// Turns the waiting SDL events into window messages (called with the state unlocked).
void PumpSdl(State& s, bool wait)
{
    SDL_Event e;
    // Only the first event is waited for; the rest are polled until SDL has none left.
    bool have = wait ? SDL_WaitEvent(&e) == 1 : SDL_PollEvent(&e) == 1;
    while (have)
    {
        // Keys, mouse, focus and game controllers also go to the input devices.
        input::HandleSdlEvent(e);
        std::vector<MSG> out;
        {
            // Taken afresh for each event, and only after the input devices have had it.
            std::lock_guard<std::mutex> lock(s.mutex);
            switch (e.type)
            {
            case SDL_QUIT:
                // Quitting asks the first window to close and leaves the decision to its
                // procedure; no WM_QUIT is queued here.
                if (!s.windows.empty())
                    out.push_back({s.windows.front(), WM_CLOSE, 0, 0});
                break;
            case SDL_WINDOWEVENT:
            {
                HWND w = FromSdl(s, e.window.windowID);
                switch (e.window.event)
                {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // wParam tells the direction: 1 when the focus arrives, 0 when it goes.
                    out.push_back({w, WM_ACTIVATEAPP, 1, 0});
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out.push_back({w, WM_ACTIVATEAPP, 0, 0});
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    out.push_back({w, WM_CLOSE, 0, 0});
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    out.push_back({w, WM_SIZE, SIZE_MINIMIZED, 0});
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    // SDL sends no size with this event, so the remembered one is used, which
                    // needs a window to read it from.
                    if (w)
                        out.push_back({w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height)});
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out.push_back({w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(e.window.data1, e.window.data2)});
                    break;
                default:
                    break;
                }
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                // wParam carries the SDL key code and lParam the scancode from bit 16 up: the A
                // key gives 97 and 4 << 16.
                out.push_back({FromSdl(s, e.key.windowID), e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP,
                               WPARAM(e.key.keysym.sym), LPARAM(e.key.keysym.scancode) << 16});
                break;
            case SDL_TEXTINPUT:
            {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text.text);
                // One WM_CHAR for each character; those outside Latin-1 come back as 0 and are
                // dropped.
                while (*p)
                    if (uint32_t c = Latin1(p))
                        out.push_back({FromSdl(s, e.text.windowID), WM_CHAR, c, 0});
                break;
            }
            case SDL_MOUSEMOTION:
                s.cursor = {e.motion.x, e.motion.y};
                out.push_back(
                    {FromSdl(s, e.motion.windowID), WM_MOUSEMOVE, 0, MAKELPARAM(e.motion.x, e.motion.y)});
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            {
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                // Any button other than left or right, extra side buttons included, is reported as
                // the middle one.
                uint32_t m = e.button.button == SDL_BUTTON_LEFT    ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                             : e.button.button == SDL_BUTTON_RIGHT ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                                                   : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
                out.push_back({FromSdl(s, e.button.windowID), m, 0, MAKELPARAM(e.button.x, e.button.y)});
                break;
            }
            case SDL_MOUSEWHEEL:
                // One notch counts 120 in the high word. A notch of -1 becomes uint32_t(-120) <<
                // 16 = 0xFF880000, so the sign survives in the upper 16 bits.
                out.push_back({FromSdl(s, e.wheel.windowID), WM_MOUSEWHEEL,
                               WPARAM(uint32_t(e.wheel.y * 120) << 16), 0});
                break;
            default:
                break;
            }
            for (const MSG& m : out)
            {
                // Size changes are applied under the same lock that queues the message, so the
                // state and the queue agree.
                ApplySizeMessage(s, m);
                s.queue.push_back(m);
            }
        }
        have = SDL_PollEvent(&e) == 1;
    }
}
#else
// Built without SDL2, the layer has no real windows, and the pump below has nothing to do.
bool UseSdl(State&)
{
    return false;
}
void PumpSdl(State&, bool) {}
#endif

} // namespace

// Asking is enough to make the choice of back-end, which may start SDL's video.
bool HasRealWindows()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return UseSdl(s);
}

// Takes effect in CreateWindow; windows that already exist stay as they are.
void MakeWindowsForOpenGl(bool on)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.openGl = on;
}

// Returns the SDL window as an untyped pointer, or null. The reason is written only for a known
// window with an SDL window that lacks OpenGL; in the other null cases it is left untouched.
void* OpenGlWindow(HWND window, std::string* why)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window))
        return nullptr;
#if VESK_HAVE_SDL2
    if (window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL))
        return window->sdl;
    if (window->sdl && why)
        *why = window->openGlRefused.empty() ? "the window was not made for OpenGL" : window->openGlRefused;
#else
    (void)why;
#endif
    return nullptr;
}

// A name that is already taken, in whatever case, is refused and the first procedure stays.
bool RegisterClassEx(const char* className, WNDPROC procedure)
{
    if (!className || !procedure)
        return false;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const ClassRecord& c : s.classes)
        if (SameName(c.name, className))
            return false;
    s.classes.push_back({className, procedure});
    return true;
}

// Windows made from the class are not touched, since each holds its own copy of the procedure.
bool UnregisterClass(const char* className)
{
    if (!className)
        return false;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (size_t i = 0; i < s.classes.size(); ++i)
        if (SameName(s.classes[i].name, className))
        {
            s.classes.erase(s.classes.begin() + ptrdiff_t(i));
            return true;
        }
    return false;
}

// Gives null for a size outside 1 to 16384, an unregistered class or a window that SDL cannot
// make. The size limit also keeps both sides within the signed 16-bit halves of a size message.
HWND CreateWindow(const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                  int32_t width, int32_t height)
{
    if (!className || width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    WNDPROC proc = nullptr;
    for (const ClassRecord& c : s.classes)
        if (SameName(c.name, className))
            proc = c.procedure;
    if (!proc)
        return nullptr;
    auto* w = new WindowObject;
    w->className = className;
    w->procedure = proc;
    w->style = style;
    w->width = width;
    w->height = height;
    w->x = x == CW_USEDEFAULT ? (s.screenW - width) / 2 : x;
    w->y = y == CW_USEDEFAULT ? (s.screenH - height) / 2 : y;
    w->visible = (style & WS_VISIBLE) != 0;
#if VESK_HAVE_SDL2
    if (UseSdl(s))
    {
        uint32_t flags = w->visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
        if (style & WS_THICKFRAME)
            flags |= SDL_WINDOW_RESIZABLE;
        if (style & WS_POPUP)
            flags |= SDL_WINDOW_BORDERLESS;
        w->sdl = nullptr;
        if (s.openGl)
        {
            w->sdl = SDL_CreateWindow(title ? title : "", w->x, w->y, width, height, flags | SDL_WINDOW_OPENGL);
            // The error text is fetched at once, because the second attempt below may replace it.
            if (!w->sdl)
                w->openGlRefused = std::string("SDL makes no OpenGL window: ") + SDL_GetError();
        }
        // Without OpenGL the caller still gets an ordinary window; OpenGlWindow then returns null
        // with the stored reason.
        if (!w->sdl)
            w->sdl = SDL_CreateWindow(title ? title : "", w->x, w->y, width, height, flags);
        if (!w->sdl)
        {
            // The window is not in the list yet, so deleting it is all the cleanup needed.
            delete w;
            return nullptr;
        }
        // SDL sends text events only while text input is on, and WM_CHAR is made from those.
        SDL_StartTextInput();
    }
#else
    (void)title;
#endif
    s.windows.push_back(w);
    return w;
}

// Removes the handle from the list before the memory goes, so later calls with it fail the lookup.
// No message tells the procedure about it.
bool DestroyWindow(HWND window)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window))
        return false;
    s.windows.erase(std::remove(s.windows.begin(), s.windows.end(), window), s.windows.end());
    // Messages still queued for the window go with it.
    s.queue.erase(
        std::remove_if(s.queue.begin(), s.queue.end(), [&](const MSG& m) { return m.hwnd == window; }),
        s.queue.end());
#if VESK_HAVE_SDL2
    if (window->sdl)
        SDL_DestroyWindow(window->sdl);
#endif
    delete window;
    return true;
}

// Returns whether the window was visible before, not whether the call worked. Any command other
// than SW_HIDE shows it.
bool ShowWindow(HWND window, int command)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window))
        return false;
    bool was = window->visible;
    window->visible = command != SW_HIDE;
#if VESK_HAVE_SDL2
    if (window->sdl)
    {
        if (window->visible)
            SDL_ShowWindow(window->sdl);
        else
            SDL_HideWindow(window->sdl);
    }
#endif
    return was;
}

// Nothing is repainted; the result only says whether the handle is known.
bool UpdateWindow(HWND window)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Known(s, window);
}

// Gives 0 for an unknown window as well as for a style of 0.
uint32_t GetWindowStyle(HWND window)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Known(s, window) ? window->style : 0;
}

void SetWindowStyle(HWND window, uint32_t style)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window))
        return;
    window->style = style;
#if VESK_HAVE_SDL2
    if (window->sdl)
    {
        SDL_SetWindowBordered(window->sdl, (style & WS_POPUP) ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(window->sdl, (style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    }
#endif
}

// The rectangle is left unchanged, so window size and client size are treated as the same.
bool AdjustWindowRect(RECT* rect, uint32_t, bool)
{
    return rect != nullptr;
}

bool SetWindowPos(HWND window, HWND, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window))
        return false;
    if (!(flags & SWP_NOMOVE))
    {
        window->x = x;
        window->y = y;
    }
    if (!(flags & SWP_NOSIZE))
    {
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
            return false;
        window->width = width;
        window->height = height;
    }
    if (flags & SWP_SHOWWINDOW)
        window->visible = true;
#if VESK_HAVE_SDL2
    if (window->sdl)
    {
        if (!(flags & SWP_NOMOVE))
            SDL_SetWindowPosition(window->sdl, x, y);
        if (!(flags & SWP_NOSIZE))
            SDL_SetWindowSize(window->sdl, width, height);
        if (flags & SWP_SHOWWINDOW)
            SDL_ShowWindow(window->sdl);
    }
#endif
    return true;
}

// The client area starts at 0, 0, so right and bottom equal the width and height.
bool GetClientRect(HWND window, RECT* rect)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window) || !rect)
        return false;
    *rect = {0, 0, window->width, window->height};
    return true;
}

// With the window at 100, 50, the client point 10, 20 becomes 110, 70 on the screen;
// ScreenToClient undoes this.
bool ClientToScreen(HWND window, POINT* point)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window) || !point)
        return false;
    point->x += window->x;
    point->y += window->y;
    return true;
}

bool ScreenToClient(HWND window, POINT* point)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window) || !point)
        return false;
    point->x -= window->x;
    point->y -= window->y;
    return true;
}

// This is the oldest window still alive, whichever one has the focus.
HWND GetActiveWindow()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.windows.empty() ? nullptr : s.windows.front();
}

bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    State& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A null window is allowed, as PostQuitMessage needs it; a handle that is not in the list
        // is refused.
        if (window && !Known(s, window))
            return false;
        MSG m = {window, message, wParam, lParam};
        // The size counts from the moment of posting, so GetWindowState shows it before anyone has
        // read the message.
        ApplySizeMessage(s, m);
        s.queue.push_back(m);
    }
    s.posted.notify_all();
#if VESK_HAVE_SDL2
    if (s.sdl)
    {
        // Wake a pump that sleeps in SDL's own wait.
        SDL_Event e{};
        // The pump has no case for this event. It only ends SDL's wait, while the message itself
        // is already in the queue.
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
    }
#endif
    return true;
}

void PostQuitMessage(int exitCode)
{
    PostMessage(nullptr, WM_QUIT, WPARAM(exitCode), 0);
}

// Returns the first queued message that passes both filters, without waiting.
bool PeekMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove)
{
    if (!msg)
        return false;
    State& s = S();
    bool sdl;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        sdl = UseSdl(s);
    }
    // Runs between the two locks, because the pump takes the mutex itself and would deadlock under
    // it.
    if (sdl)
        PumpSdl(s, false);
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it)
    {
        // A window filter also passes over messages without a window, such as WM_QUIT.
        if (window && it->hwnd != window)
            continue;
        // The range includes both ends; with both at 0 every message passes.
        if ((first || last) && (it->message < first || it->message > last))
            continue;
        *msg = *it;
        // Without PM_REMOVE the message stays, and the same call finds it again.
        if (remove & PM_REMOVE)
            s.queue.erase(it);
        return true;
    }
    return false;
}

bool TranslateMessage(const MSG* msg)
{
    // Characters arrive as their own messages from the back-end; nothing to translate.
    return msg && msg->message == WM_KEYDOWN;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    WNDPROC proc = nullptr;
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A message without a window, or for one that is gone, runs no procedure and gives 0.
        if (msg->hwnd && Known(s, msg->hwnd))
            proc = msg->hwnd->procedure;
    }
    // The procedure runs unlocked: it may post, create or destroy windows.
    return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

// May return with the queue still empty under SDL, since an event that makes no message also ends
// the wait. Callers need to peek and loop.
void WaitMessage()
{
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.queue.empty())
        return;
    if (UseSdl(s))
    {
        // The pump locks for itself, and other threads must be able to post while it sleeps.
        lock.unlock();
        PumpSdl(s, true);
        return;
    }
    // The condition is checked before sleeping and after each wake-up, so neither an earlier post
    // nor a spurious wake-up does harm.
    s.posted.wait(lock, [&] { return !s.queue.empty(); });
}

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM, LPARAM)
{
    // Closing a window with the default handling destroys it, as the system would.
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

int32_t GetSystemMetrics(int index)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Called for its effect: the first use may put the desktop size into the state read below.
    UseSdl(s);
    if (index == SM_CXSCREEN)
        return s.screenW;
    if (index == SM_CYSCREEN)
        return s.screenH;
    return 0;
}

// Works as a counter from 0, with the cursor shown while it is not negative. Two hides give -2 and
// need two shows to bring it back.
int ShowCursor(bool show)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cursorCount += show ? 1 : -1;
#if VESK_HAVE_SDL2
    if (s.sdl)
        SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
#endif
    return s.cursorCount;
}

bool GetCursorPos(POINT* point)
{
    if (!point)
        return false;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    *point = s.cursor;
    // The stored position is relative to the window, so the first window's origin is added to get
    // screen coordinates.
    if (!s.windows.empty())
    {
        point->x += s.windows.front()->x;
        point->y += s.windows.front()->y;
    }
    return true;
}

bool SetCursorPos(int32_t x, int32_t y)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    HWND w = s.windows.empty() ? nullptr : s.windows.front();
    // The reverse of GetCursorPos: x = 150 with the window at 100 is stored as 50. Without a
    // window the position is kept unchanged.
    s.cursor = {x - (w ? w->x : 0), y - (w ? w->y : 0)};
#if VESK_HAVE_SDL2
    if (w && w->sdl)
        SDL_WarpMouseInWindow(w->sdl, s.cursor.x, s.cursor.y);
#endif
    return true;
}

// The ramp needs 768 entries. With a null window it is only stored and no real window changes.
bool SetDeviceGammaRamp(HWND window, const uint16_t* ramp768)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!ramp768 || (window && !Known(s, window)))
        return false;
    std::memcpy(s.gamma, ramp768, sizeof(s.gamma));
#if VESK_HAVE_SDL2
    if (window && window->sdl)
        SDL_SetWindowGammaRamp(window->sdl, ramp768, ramp768 + 256, ramp768 + 512);
#endif
    return true;
}

bool GetDeviceGammaRamp(HWND window, uint16_t* ramp768)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!ramp768 || (window && !Known(s, window)))
        return false;
    // Gives back the last ramp stored here, or the straight one from the start; the display is not
    // asked.
    std::memcpy(ramp768, s.gamma, sizeof(s.gamma));
    return true;
}

void PresentFrame(HWND window, const uint32_t* argb, uint32_t width, uint32_t height)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Known(s, window) || !argb)
        return;
    // Counted before any drawing, so the number also rises when SDL has no surface to give.
    ++window->presented;
#if VESK_HAVE_SDL2
    if (window->sdl)
    {
        // This surface belongs to the window, so it is not freed here.
        SDL_Surface* surface = SDL_GetWindowSurface(window->sdl);
        if (!surface)
            return;
        // Wraps the caller's pixels without copying them, so they must hold width times height
        // values and last through the call. The const is cast away for SDL's signature only, as
        // the blit just reads them.
        SDL_Surface* frame =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), int(width), int(height), 32,
                                               int(width * 4), SDL_PIXELFORMAT_ARGB8888);
        if (frame)
        {
            // Stretches the frame to the window's size when the two differ.
            SDL_BlitScaled(frame, nullptr, surface, nullptr);
            // Frees the wrapper only; the pixels stay with the caller.
            SDL_FreeSurface(frame);
            SDL_UpdateWindowSurface(window->sdl);
        }
    }
#else
    (void)width;
    (void)height;
#endif
}

WindowState GetWindowState(HWND window)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unknown window gives a default state, while a known one has true as its first member.
    if (!Known(s, window))
        return {};
    return {true, window->minimized, window->width, window->height};
}

// If SDL is chosen later, its desktop size replaces these values.
void SetHeadlessScreenSize(int32_t width, int32_t height)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.screenW = width;
    s.screenH = height;
}

// Gives 0 for an unknown window, the same as for one that has not been presented to.
uint32_t PresentedFrameCount(HWND window)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Known(s, window) ? window->presented : 0;
}

} // namespace Vesk::window
