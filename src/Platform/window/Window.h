// The window layer: one game window with the messages the engine's loop and the application
// handle (activation, close, size, keys, characters, mouse), the message pump, cursor and
// screen metrics and the gamma ramp. Two back-ends behind the same calls: a real SDL2 window,
// and a headless one without a window whose message queue tests fill.
//
// Message, style and command codes are this layer's own table (no data stores them); they keep
// the values the engine code was written against.
#pragma once

#include "Platform/Rect.h"

#include <cstdint>
#include <string>

namespace Vesk::window
{

struct WindowObject;
using HWND = WindowObject*;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

struct POINT
{
    int32_t x, y;
};

using ::RECT;

struct MSG
{
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

struct MINMAXINFO
{
    POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

// Messages.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;

// WM_SIZE kinds (wParam).
inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND commands.
inline constexpr uint32_t SC_SCREENSAVE = 0xF140;
inline constexpr uint32_t SC_MONITORPOWER = 0xF170;

// Window styles.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
inline constexpr int32_t CW_USEDEFAULT = int32_t(0x80000000u);

inline constexpr uint32_t PM_NOREMOVE = 0;
inline constexpr uint32_t PM_REMOVE = 1;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr uint32_t SWP_NOSIZE = 0x1;
inline constexpr uint32_t SWP_NOMOVE = 0x2;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x40;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));

// Packs two 16-bit values into an LPARAM (x or width low, y or height high).
constexpr LPARAM MAKELPARAM(int32_t lo, int32_t hi)
{
    return LPARAM(uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16));
}
constexpr int32_t LOWORD_SIGNED(LPARAM l)
{
    return int16_t(uint16_t(uint32_t(l) & 0xFFFF));
}
constexpr int32_t HIWORD_SIGNED(LPARAM l)
{
    return int16_t(uint16_t(uint32_t(l) >> 16));
}

// Window class: the procedure that receives the window's messages.
bool RegisterClassEx(const char* className, WNDPROC procedure);
bool UnregisterClass(const char* className);

// Creates the window with a client area of width x height (CW_USEDEFAULT position centres it).
// Null when the class is unknown or the back-end cannot make a window.
HWND CreateWindow(const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                  int32_t width, int32_t height);
bool DestroyWindow(HWND window);
bool ShowWindow(HWND window, int command);
bool UpdateWindow(HWND window);
uint32_t GetWindowStyle(HWND window);
void SetWindowStyle(HWND window, uint32_t style);
// This layer's windows have no frame of their own: the outer rectangle is the client area.
bool AdjustWindowRect(RECT* rect, uint32_t style, bool menu);
bool SetWindowPos(HWND window, HWND after, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
bool GetClientRect(HWND window, RECT* rect);
bool ClientToScreen(HWND window, POINT* point);
bool ScreenToClient(HWND window, POINT* point);
HWND GetActiveWindow();

// Messages. Posting is safe from any thread; the pump runs on the thread that made the window.
bool PostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
bool PeekMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove);
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// Sleeps until a message is waiting.
void WaitMessage();
LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Cursor and screen.
int32_t GetSystemMetrics(int index);
int ShowCursor(bool show);
bool GetCursorPos(POINT* point);
bool SetCursorPos(int32_t x, int32_t y);

// Gamma: three ramps of 256 16-bit entries (red, green, blue).
bool SetDeviceGammaRamp(HWND window, const uint16_t* ramp768);
bool GetDeviceGammaRamp(HWND window, uint16_t* ramp768);

// Shows a frame of ARGB words in the window (the graphics device's present); headless keeps
// nothing.
void PresentFrame(HWND window, const uint32_t* argb, uint32_t width, uint32_t height);

// Whether this process draws into a real window.
bool HasRealWindows();

// From here on real windows are made so that an OpenGL context can draw into them (where SDL
// cannot make one so, it is made as before).
void MakeWindowsForOpenGl(bool on);
// The SDL window (an SDL_Window*) of a real window made for OpenGL, for a graphics device that
// draws into it through a context of its own and shows its frames itself (PresentFrame is then
// not called for it); null for any other window or handle, with `why` set for a real window that
// SDL could not make for OpenGL.
void* OpenGlWindow(HWND window, std::string* why);

// The window's state as its size messages left it: minimised, and the client size, which a
// resize changes. A handle that is no window reads as not minimised with size 0 x 0.
struct WindowState
{
    bool known = false;
    bool minimized = false;
    int32_t width = 0, height = 0;
};
WindowState GetWindowState(HWND window);

// Test seam: the headless back-end's screen size and the number of frames presented to a window.
void SetHeadlessScreenSize(int32_t width, int32_t height);
uint32_t PresentedFrameCount(HWND window);

} // namespace Vesk::window
