// Floats from data turned into integers. A plain conversion of a value outside the integer range
// (or of one that is not a number) is undefined, and file, script and console values can be
// anything.
#pragma once

#include <cstdint>

namespace Vesk
{

// Truncated toward zero into an int32, held at the range's ends; not a number gives 0.
inline int32_t TruncToInt(float f)
{
    if (!(f == f))
        return 0;
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(f);
}

} // namespace Vesk
