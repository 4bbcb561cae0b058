// A broken rule that the world reports and then goes on from: the report quotes the rule as the
// assertion channel does, but the caller keeps running and takes its safe way out.
#pragma once

#include "Core/Log.h"

#define TWORLD_REPORT_UNLESS(expr, text)                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::Vesk::LogPrintf("Assertion failed! (%s) -> File ( %s ), Line ( %d )", text, __FILE__, __LINE__); \
    } while (0)
