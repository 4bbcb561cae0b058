// Reading an item's extra parameters: a text or a number of the first entry of a name, with the
// value to take when there is none (or it holds something else).
#pragma once

#include <cmath>
#include <cstdint>

#include "Client/app/ExParameters.h"

namespace Vesk::kavrel
{

inline const char* ExText(const ExParameters* ex, const char* name, const char* fallback)
{
    const char* text = ex != nullptr ? ex->FindString(name) : nullptr;
    return text != nullptr ? text : fallback;
}

// An integer entry as it is, a float entry cut towards zero (kept within the 32-bit range).
inline bool ExInt(const ExParameters* ex, const char* name, int32_t& out)
{
    const ExParameters::Entry* entry = nullptr;
    if (ex == nullptr || ex->Find(name, &entry) < 0 || entry == nullptr)
        return false;
    switch (entry->Type)
    {
    case 2:
    case 3:
    case 7:
    case 8:
        out = entry->Int;
        return true;
    case ExParameters::TYPE_FLOAT:
    {
        const float f = entry->Float;
        if (!std::isfinite(f))
            return false;
        out = f >= 2147483520.0f ? INT32_MAX : f <= -2147483648.0f ? INT32_MIN : int32_t(f);
        return true;
    }
    default:
        return false;
    }
}

inline int32_t ExInt(const ExParameters* ex, const char* name, int32_t fallback, int)
{
    int32_t value = fallback;
    return ExInt(ex, name, value) ? value : fallback;
}

} // namespace Vesk::kavrel
