// Keyboard key codes: the scan codes that bindings, settings and key tables store, one byte per
// key, bit 7 set for the extended keys (keypad Enter, right Ctrl and Alt, the arrow and editing
// block, the Windows keys). These values are fixed by the data that stores them; the names are
// this layer's own.
#pragma once

#include <cstdint>

namespace Vesk
{

inline constexpr uint16_t DIK_ESCAPE = 1;
inline constexpr uint16_t DIK_1 = 2;
inline constexpr uint16_t DIK_2 = 3;
inline constexpr uint16_t DIK_3 = 4;
inline constexpr uint16_t DIK_4 = 5;
inline constexpr uint16_t DIK_5 = 6;
inline constexpr uint16_t DIK_6 = 7;
inline constexpr uint16_t DIK_7 = 8;
inline constexpr uint16_t DIK_8 = 9;
inline constexpr uint16_t DIK_9 = 10;
inline constexpr uint16_t DIK_0 = 11;
inline constexpr uint16_t DIK_MINUS = 12;
inline constexpr uint16_t DIK_EQUALS = 13;
inline constexpr uint16_t DIK_BACK = 14; // Backspace
inline constexpr uint16_t DIK_TAB = 15;
inline constexpr uint16_t DIK_Q = 16;
inline constexpr uint16_t DIK_W = 17;
inline constexpr uint16_t DIK_E = 18;
inline constexpr uint16_t DIK_R = 19;
inline constexpr uint16_t DIK_T = 20;
inline constexpr uint16_t DIK_Y = 21;
inline constexpr uint16_t DIK_U = 22;
inline constexpr uint16_t DIK_I = 23;
inline constexpr uint16_t DIK_O = 24;
inline constexpr uint16_t DIK_P = 25;
inline constexpr uint16_t DIK_LBRACKET = 26;
inline constexpr uint16_t DIK_RBRACKET = 27;
inline constexpr uint16_t DIK_RETURN = 28;
inline constexpr uint16_t DIK_LCONTROL = 29;
inline constexpr uint16_t DIK_A = 30;
inline constexpr uint16_t DIK_S = 31;
inline constexpr uint16_t DIK_D = 32;
inline constexpr uint16_t DIK_F = 33;
inline constexpr uint16_t DIK_G = 34;
inline constexpr uint16_t DIK_H = 35;
inline constexpr uint16_t DIK_J = 36;
inline constexpr uint16_t DIK_K = 37;
inline constexpr uint16_t DIK_L = 38;
inline constexpr uint16_t DIK_SEMICOLON = 39;
inline constexpr uint16_t DIK_APOSTROPHE = 40;
inline constexpr uint16_t DIK_GRAVE = 41; // the key left of 1 (the console key)
inline constexpr uint16_t DIK_LSHIFT = 42;
inline constexpr uint16_t DIK_BACKSLASH = 43;
inline constexpr uint16_t DIK_Z = 44;
inline constexpr uint16_t DIK_X = 45;
inline constexpr uint16_t DIK_C = 46;
inline constexpr uint16_t DIK_V = 47;
inline constexpr uint16_t DIK_B = 48;
inline constexpr uint16_t DIK_N = 49;
inline constexpr uint16_t DIK_M = 50;
inline constexpr uint16_t DIK_COMMA = 51;
inline constexpr uint16_t DIK_PERIOD = 52;
inline constexpr uint16_t DIK_SLASH = 53;
inline constexpr uint16_t DIK_RSHIFT = 54;
inline constexpr uint16_t DIK_MULTIPLY = 55; // keypad *
inline constexpr uint16_t DIK_LMENU = 56;    // left Alt
inline constexpr uint16_t DIK_SPACE = 57;
inline constexpr uint16_t DIK_CAPITAL = 58; // Caps Lock
inline constexpr uint16_t DIK_F1 = 59;
inline constexpr uint16_t DIK_F2 = 60;
inline constexpr uint16_t DIK_F3 = 61;
inline constexpr uint16_t DIK_F4 = 62;
inline constexpr uint16_t DIK_F5 = 63;
inline constexpr uint16_t DIK_F6 = 64;
inline constexpr uint16_t DIK_F7 = 65;
inline constexpr uint16_t DIK_F8 = 66;
inline constexpr uint16_t DIK_F9 = 67;
inline constexpr uint16_t DIK_F10 = 68;
inline constexpr uint16_t DIK_NUMLOCK = 69;
inline constexpr uint16_t DIK_SCROLL = 70; // Scroll Lock
inline constexpr uint16_t DIK_NUMPAD7 = 71;
inline constexpr uint16_t DIK_NUMPAD8 = 72;
inline constexpr uint16_t DIK_NUMPAD9 = 73;
inline constexpr uint16_t DIK_SUBTRACT = 74; // keypad -
inline constexpr uint16_t DIK_NUMPAD4 = 75;
inline constexpr uint16_t DIK_NUMPAD5 = 76;
inline constexpr uint16_t DIK_NUMPAD6 = 77;
inline constexpr uint16_t DIK_ADD = 78; // keypad +
inline constexpr uint16_t DIK_NUMPAD1 = 79;
inline constexpr uint16_t DIK_NUMPAD2 = 80;
inline constexpr uint16_t DIK_NUMPAD3 = 81;
inline constexpr uint16_t DIK_NUMPAD0 = 82;
inline constexpr uint16_t DIK_DECIMAL = 83;  // keypad Del
inline constexpr uint16_t DIK_OEM_102 = 86;  // the extra key beside left Shift on 102-key boards
inline constexpr uint16_t DIK_F11 = 87;
inline constexpr uint16_t DIK_F12 = 88;
inline constexpr uint16_t DIK_F13 = 100;
inline constexpr uint16_t DIK_F14 = 101;
inline constexpr uint16_t DIK_F15 = 102;
inline constexpr uint16_t DIK_NUMPADENTER = 156;
inline constexpr uint16_t DIK_RCONTROL = 157;
inline constexpr uint16_t DIK_DIVIDE = 181; // keypad /
inline constexpr uint16_t DIK_SYSRQ = 183;  // Print Screen
inline constexpr uint16_t DIK_RMENU = 184;  // right Alt
inline constexpr uint16_t DIK_PAUSE = 197;
inline constexpr uint16_t DIK_HOME = 199;
inline constexpr uint16_t DIK_UP = 200;
inline constexpr uint16_t DIK_PRIOR = 201; // Page Up
inline constexpr uint16_t DIK_LEFT = 203;
inline constexpr uint16_t DIK_RIGHT = 205;
inline constexpr uint16_t DIK_END = 207;
inline constexpr uint16_t DIK_DOWN = 208;
inline constexpr uint16_t DIK_NEXT = 209; // Page Down
inline constexpr uint16_t DIK_INSERT = 210;
inline constexpr uint16_t DIK_DELETE = 211;
inline constexpr uint16_t DIK_LWIN = 219;
inline constexpr uint16_t DIK_RWIN = 220;
inline constexpr uint16_t DIK_APPS = 221;
inline constexpr uint16_t DIK_POWER = 222;
inline constexpr uint16_t DIK_SLEEP = 223;

} // namespace Vesk
