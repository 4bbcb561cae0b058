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

#include <cstdint>

namespace Vesk::ui
{

// A float truncated toward zero into an int32, held at the range's ends (sizes and positions
// from files may be far out of range).
inline int32_t TruncToInt(float f)
{
    if (!(f == f))
        return 0;
    if (f >= 2147483520.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(f);
}

// A position plus a size from a file, held at the int32 range's ends.
inline int32_t SaturatingAdd(int32_t a, int32_t b)
{
    const int64_t sum = int64_t(a) + int64_t(b);
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

} // namespace Vesk::ui
