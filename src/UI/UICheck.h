// The UI's reports of broken drawing and layout rules. They are logged in the engine's assertion
// form and the call goes on: the HUD and the controls compute their rectangles at run time, and
// a degenerate one must not end the game.
#pragma once

#include "Core/FloatToInt.h"
#include "Core/Log.h"

#define VESK_UI_CHECK(expr, text)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::Vesk::LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, __FILE__,          \
                              __LINE__);                                                                     \
    } while (0)

#include <cstdint>

namespace Vesk::ui
{

// A position plus a size from a file, held at the int32 range's ends.
inline int32_t SaturatingAdd(int32_t a, int32_t b)
{
    const int64_t sum = int64_t(a) + int64_t(b);
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

// The negation of a value from a file; the int32 range's low end becomes its high end.
inline int32_t Negated(int32_t a)
{
    return a == INT32_MIN ? INT32_MAX : -a;
}

} // namespace Vesk::ui
