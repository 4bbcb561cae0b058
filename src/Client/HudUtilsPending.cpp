// Not yet: the HUD module's window list, sounds and word wrapping. Small stand-ins so that the
// menu windows run; the HUD module's own versions replace this file.
#include "Client/HudUtils.h"
#include "Client/HudUtilsSupport.h"

#include <cstring>

namespace Vesk::hud
{

namespace
{
ListStructContainer g_Windows;
}

void PlayHudSound(int32_t) {}

void OpenWindow(IHudWindow* window)
{
    if (window != nullptr)
        g_Windows.AddTail(window);
}

IHudWindow* GetTopWindow()
{
    return static_cast<IHudWindow*>(g_Windows.EndIt);
}

void CloseWindow(IHudWindow* window)
{
    if (window == nullptr)
        return;
    window->Close();
    // Close runs before the search, and only a window still in the list is removed, so one that
    // was never opened, or that Close itself unlinked, needs no special case.
    for (ListStruct* w = g_Windows.BeginIt; w != nullptr; w = w->NextIt)
        if (w == window)
        {
            g_Windows.Remove(window);
            return;
        }
}

// Wraps in place: spaces become terminators and lines points into text, which must therefore be
// writable and outlive them. A null text gives 0 lines.
int32_t WrapText(char* text, int32_t font, int32_t maxWidth, char** lines, int32_t maxLines)
{
    int32_t n = 0;
    char* rest = text;
    while (rest != nullptr && n < maxLines)
    {
        lines[n++] = rest;
        float w = 0, h = 0;
        menu::TextSize(font, rest, w, h);
        // The last allowed line takes all the remaining text, however wide.
        if (w <= float(maxWidth) || n == maxLines)
            break;
        char* cut = nullptr;
        for (char* space = std::strchr(rest, ' '); space != nullptr; space = std::strchr(space + 1, ' '))
        {
            const char keep = *space;
            *space = 0;
            menu::TextSize(font, rest, w, h);
            *space = keep;
            // The first space is accepted even when too wide, so an overlong first word gets a
            // line to itself.
            if (w >= float(maxWidth) && cut != nullptr)
                break;
            cut = space;
        }
        if (cut == nullptr)
            break;
        *cut = 0;
        rest = cut + 1;
    }
    return n;
}

} // namespace Vesk::hud
