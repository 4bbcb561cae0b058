// An assertion whose report quotes the rule exactly as the containers' callers know it, where the
// code checks it in another form (before a count changes, on a pointer-wide address) or the text
// must keep a spelling that the formatter would change.
#pragma once

#include "Core/Log.h"

#define VESK_ASSERT_TEXT(expr, text)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::Vesk::LogError("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, __FILE__,           \
                             __LINE__);                                                                      \
    } while (0)
