// Clocks, message boxes, process exit and the user's documents folder.
#include "Platform/os/Os.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if VESK_HAVE_SDL2
#include <SDL.h>
#endif

namespace Vesk::os
{

// Counts nanoseconds on a clock that never runs backwards, and must agree with
// QueryPerformanceFrequency: a difference of 2500000 over 1000000000 is 2.5 ms.
bool QueryPerformanceCounter(int64_t* count)
{
    if (count == nullptr)
        return false;
    *count = std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count();
    return true;
}

bool QueryPerformanceFrequency(int64_t* frequency)
{
    if (frequency == nullptr)
        return false;
    *frequency = 1000000000;
    return true;
}

uint32_t timeGetTime()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // Keeps the low 32 bits, so the value wraps about every 49.7 days. Unsigned subtraction still
    // gives the right interval across a wrap: 0x10 minus 0xFFFFFFF0 is 32 ms.
    return uint32_t(uint64_t(ms));
}

uint32_t GetTickCount()
{
    return timeGetTime();
}

// ---------------------------------------------------------------------------------------------

namespace
{

std::atomic<MessageBoxHook> g_messageBoxHook{nullptr};

// The low four bits of style choose the buttons. The answer is the one the Return key would give
// in the desktop box, so a run without a desktop goes on without waiting.
int FirstButton(uint32_t style)
{
    return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
}

int HeadlessMessageBox(const char* text, const char* caption, uint32_t style)
{
    std::fprintf(stderr, "%s %s\n", caption, text);
    std::fflush(stderr);
    return FirstButton(style);
}

#if VESK_HAVE_SDL2
// Returns 0 when the desktop could not show the box.
int DesktopMessageBox(const char* text, const char* caption, uint32_t style)
{
    uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
    if ((style & 0xF0) == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if ((style & 0xF0) == MB_ICONEXCLAMATION)
        flags = SDL_MESSAGEBOX_WARNING;

    SDL_MessageBoxButtonData buttons[2] = {};
    int buttonCount = 1;
    if ((style & 0xF) == MB_YESNO)
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        buttonCount = 2;
    }
    else
    {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
                      "OK"};
    }
    SDL_MessageBoxData data = {};
    data.flags = flags;
    data.title = caption;
    data.message = text;
    data.numbuttons = buttonCount;
    data.buttons = buttons;
    int chosen = 0;
    if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen <= 0)
        return 0;
    return chosen;
}
#endif

} // namespace

// Only the exact value "1" forces headless mode; with another value the result depends on whether
// either display variable is set and not empty.
bool IsHeadless()
{
    const char* headless = std::getenv("VESK_HEADLESS");
    if (headless != nullptr && std::strcmp(headless, "1") == 0)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
}

int MessageBoxA(void*, const char* text, const char* caption, uint32_t style)
{
    if (text == nullptr)
        text = "";
    if (caption == nullptr)
        caption = "";
    // The hook is loaded once, so the pointer tested is the one called even if another thread
    // swaps it meanwhile. A hook replaces both the desktop box and the stderr output.
    if (MessageBoxHook hook = g_messageBoxHook.load())
        return hook(text, caption, style);
#if VESK_HAVE_SDL2
    if (!IsHeadless())
    {
        // A result of 0 falls through to stderr, so the message is not lost when SDL fails.
        if (int chosen = DesktopMessageBox(text, caption, style))
            return chosen;
    }
#endif
    return HeadlessMessageBox(text, caption, style);
}

// Returns the previous hook so that a caller can put it back; null removes the hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    return g_messageBoxHook.exchange(hook);
}

bool MessageBeep(uint32_t)
{
    // The desktop has no beep of its own for the game to play, and a bell character on the
    // terminal the game was started from, once for every warning, is only noise there.
    return true;
}

// ---------------------------------------------------------------------------------------------

void ExitProcess(int code)
{
    // Pending output is written before std::exit starts running exit handlers and static
    // destructors.
    std::fflush(nullptr);
    std::exit(code);
}

namespace
{

bool MakeFolders(const std::string& path)
{
    if (path.empty())
        return false;
    // Creates each parent before its child: "/a/b" gives "/a", then "/a/b". Starting at 1 keeps a
    // leading slash from producing an empty prefix.
    for (size_t i = 1; i <= path.size(); ++i)
    {
        if (i != path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported for a plain file, so the final path must be checked to be a folder.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool GetUserDocumentsFolder(std::string& folder, bool create)
{
    folder.clear();
    const char* over = std::getenv("VESK_USER_DIR");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The first usable variable wins, and an empty one counts as unset. With only HOME=/home/u the
    // result is "/home/u/.local/share". The path stays in folder even when the function then
    // returns false because the folder is absent.
    if (over != nullptr && *over != '\0')
        folder = over;
    else if (xdg != nullptr && *xdg == '/')
        folder = xdg; // the convention ignores a relative value
    else if (home != nullptr && *home != '\0')
        folder = std::string(home) + "/.local/share";
    else
        return false;
    // "/data//" becomes "/data", while the root "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (create)
        return MakeFolders(folder);
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool GetApplicationDirectory(std::string& folder)
{
    folder.clear();
    char path[4096];
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return false;
    // "/opt/game/run" gives "/opt/game"; for a program directly in the root the slash itself is
    // kept, giving "/".
    folder.assign(path, slash == path ? 1 : size_t(slash - path));
    return true;
}

} // namespace Vesk::os
