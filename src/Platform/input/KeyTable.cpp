/*
 * Translates between device scan codes, SDL scan codes and system key names through one constant
 * table with a row per key. One search goes from a device code to its row, another from an SDL
 * code to the device code, and a third function hands out the whole table for callers to walk.
 * Nothing is written after the table is built, so the functions can be called in any order and the
 * row pointers stay valid until the program ends.
 */
#include "Platform/input/KeyTable.h"

#include <iterator>

#if VESK_HAVE_SDL2
#include <SDL.h>
// Pasting keeps the argument from being macro-expanded first, so a key name that some header also
// defines as a macro still gives the right SDL constant.
#define SDL_KEY(name) SDL_SCANCODE_##name
#else
// Lets the same rows compile without SDL2; every row then holds 0 as its SDL code.
#define SDL_KEY(name) 0
#endif

namespace Vesk::input
{

namespace
{

// In scan-code order. The system names are those the key-name table of the input server finds
// again, except the keypad minus ("Num -"), whose plain "-" names the main keyboard's key.
const KeyInfo kKeys[] = {
    {1, SDL_KEY(ESCAPE), "Esc"},
    {2, SDL_KEY(1), "1"},
    {3, SDL_KEY(2), "2"},
    {4, SDL_KEY(3), "3"},
    {5, SDL_KEY(4), "4"},
    {6, SDL_KEY(5), "5"},
    {7, SDL_KEY(6), "6"},
    {8, SDL_KEY(7), "7"},
    {9, SDL_KEY(8), "8"},
    {10, SDL_KEY(9), "9"},
    {11, SDL_KEY(0), "0"},
    {12, SDL_KEY(MINUS), "-"},
    {13, SDL_KEY(EQUALS), "="},
    {14, SDL_KEY(BACKSPACE), "Backspace"},
    {15, SDL_KEY(TAB), "Tab"},
    {16, SDL_KEY(Q), "Q"},
    {17, SDL_KEY(W), "W"},
    {18, SDL_KEY(E), "E"},
    {19, SDL_KEY(R), "R"},
    {20, SDL_KEY(T), "T"},
    {21, SDL_KEY(Y), "Y"},
    {22, SDL_KEY(U), "U"},
    {23, SDL_KEY(I), "I"},
    {24, SDL_KEY(O), "O"},
    {25, SDL_KEY(P), "P"},
    {26, SDL_KEY(LEFTBRACKET), "["},
    {27, SDL_KEY(RIGHTBRACKET), "]"},
    {28, SDL_KEY(RETURN), "Enter"},
    {29, SDL_KEY(LCTRL), "Ctrl"},
    {30, SDL_KEY(A), "A"},
    {31, SDL_KEY(S), "S"},
    {32, SDL_KEY(D), "D"},
    {33, SDL_KEY(F), "F"},
    {34, SDL_KEY(G), "G"},
    {35, SDL_KEY(H), "H"},
    {36, SDL_KEY(J), "J"},
    {37, SDL_KEY(K), "K"},
    {38, SDL_KEY(L), "L"},
    {39, SDL_KEY(SEMICOLON), ";"},
    {40, SDL_KEY(APOSTROPHE), "'"},
    {41, SDL_KEY(GRAVE), "`"},
    {42, SDL_KEY(LSHIFT), "Shift"},
    {43, SDL_KEY(BACKSLASH), "\\"},
    {44, SDL_KEY(Z), "Z"},
    {45, SDL_KEY(X), "X"},
    {46, SDL_KEY(C), "C"},
    {47, SDL_KEY(V), "V"},
    {48, SDL_KEY(B), "B"},
    {49, SDL_KEY(N), "N"},
    {50, SDL_KEY(M), "M"},
    {51, SDL_KEY(COMMA), ","},
    {52, SDL_KEY(PERIOD), "."},
    {53, SDL_KEY(SLASH), "/"},
    {54, SDL_KEY(RSHIFT), "Right Shift"},
    {55, SDL_KEY(KP_MULTIPLY), "*"},
    {56, SDL_KEY(LALT), "Alt"},
    {57, SDL_KEY(SPACE), "Space"},
    {58, SDL_KEY(CAPSLOCK), "Caps Lock"},
    {59, SDL_KEY(F1), "F1"},
    {60, SDL_KEY(F2), "F2"},
    {61, SDL_KEY(F3), "F3"},
    {62, SDL_KEY(F4), "F4"},
    {63, SDL_KEY(F5), "F5"},
    {64, SDL_KEY(F6), "F6"},
    {65, SDL_KEY(F7), "F7"},
    {66, SDL_KEY(F8), "F8"},
    {67, SDL_KEY(F9), "F9"},
    {68, SDL_KEY(F10), "F10"},
    {69, SDL_KEY(NUMLOCKCLEAR), "Num Lock"},
    {70, SDL_KEY(SCROLLLOCK), "Scroll Lock"},
    {71, SDL_KEY(KP_7), "Num 7"},
    {72, SDL_KEY(KP_8), "Num 8"},
    {73, SDL_KEY(KP_9), "Num 9"},
    {74, SDL_KEY(KP_MINUS), "Num -"},
    {75, SDL_KEY(KP_4), "Num 4"},
    {76, SDL_KEY(KP_5), "Num 5"},
    {77, SDL_KEY(KP_6), "Num 6"},
    {78, SDL_KEY(KP_PLUS), "+"},
    {79, SDL_KEY(KP_1), "Num 1"},
    {80, SDL_KEY(KP_2), "Num 2"},
    {81, SDL_KEY(KP_3), "Num 3"},
    {82, SDL_KEY(KP_0), "Num 0"},
    {83, SDL_KEY(KP_PERIOD), "Num Del"},
    {86, SDL_KEY(NONUSBACKSLASH), "\\"},
    {87, SDL_KEY(F11), "F11"},
    {88, SDL_KEY(F12), "F12"},
    {100, SDL_KEY(F13), "F13"},
    {101, SDL_KEY(F14), "F14"},
    {102, SDL_KEY(F15), "F15"},
    {156, SDL_KEY(KP_ENTER), "Num Enter"},
    {157, SDL_KEY(RCTRL), "Right Ctrl"},
    {181, SDL_KEY(KP_DIVIDE), "Num /"},
    {183, SDL_KEY(PRINTSCREEN), "Prnt Scrn"},
    {184, SDL_KEY(RALT), "Right Alt"},
    {197, SDL_KEY(PAUSE), "Pause"},
    {199, SDL_KEY(HOME), "Home"},
    {200, SDL_KEY(UP), "Up"},
    {201, SDL_KEY(PAGEUP), "Page Up"},
    {203, SDL_KEY(LEFT), "Left"},
    {205, SDL_KEY(RIGHT), "Right"},
    {207, SDL_KEY(END), "End"},
    {208, SDL_KEY(DOWN), "Down"},
    {209, SDL_KEY(PAGEDOWN), "Page Down"},
    {210, SDL_KEY(INSERT), "Insert"},
    {211, SDL_KEY(DELETE), "Delete"},
    {219, SDL_KEY(LGUI), "Left Windows"},
    {220, SDL_KEY(RGUI), "Right Windows"},
    {221, SDL_KEY(APPLICATION), "Application"},
    {222, SDL_KEY(POWER), "Power"},
    {223, SDL_KEY(SLEEP), "Sleep"},
};

} // namespace

// Expects the one-byte form with the extended flag in bit 7: 28 finds "Enter", 156 finds "Num
// Enter". Null for a code without a row, such as 84.
const KeyInfo* FindKeyByCode(uint32_t code)
{
    // The code cannot serve as an index because the codes have gaps: 86 follows 83 directly.
    for (const KeyInfo& k : kKeys)
        if (k.code == code)
            return &k;
    return nullptr;
}

// SDL numbers keys differently: its 40 (Return) becomes 28 here.
uint8_t ScanCodeFromSdl(int32_t sdlScanCode)
{
    // Without SDL2 every row would match 0, and the search would answer 1, the Esc key.
    if (sdlScanCode == 0)
        return 0;
    for (const KeyInfo& k : kKeys)
        if (k.sdl == sdlScanCode)
            return k.code;
    // No row has code 0, so 0 can only mean that the key is unknown.
    return 0;
}

// The table has no end marker, so a caller needs the count to walk it; pass null to skip the
// count.
const KeyInfo* KeyTable(uint32_t* count)
{
    // This counts rows, not codes: the last code, 223, lies well beyond the last index.
    if (count)
        *count = uint32_t(std::size(kKeys));
    return kKeys;
}

} // namespace Vesk::input
