// The UI's reports of broken drawing and layout rules. They are logged in the engine's assertion
// form and the call goes on: the HUD and the controls compute their rectangles at run time, and
// a degenerate one must not end the game.
#pragma once

#include "Core/Log.h"

#define VESK_UI_CHECK(expr, text)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::Vesk::LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, __FILE__, __LINE__); \
    } while (0)
