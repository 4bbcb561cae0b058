// An assertion whose report names the rule in the words the containers' callers know, where the
// code checks it in another form (before a count changes, or on a pointer-wide address).
#pragma once

#include "Core/Log.h"

#define VESK_ASSERT_TEXT(expr, text)                                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::Vesk::LogError("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, __FILE__,           \
                             __LINE__);                                                                      \
    } while (0)
