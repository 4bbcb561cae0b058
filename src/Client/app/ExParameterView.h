// A placement's extra parameters as the level hands them to the AI: the AI builds its own
// parameter table from these views, which point into the level's records.
#pragma once

#include <cstdint>

namespace Vesk::kavrel::ai::utility
{

// One entry of an entity's extra parameters as the level file gives them: kind 1..16, the name
// and the value words (kind 1 a float, 2/3/7/8 a 32-bit value, 5 and 6 floats, 11 a text and a
// flag word, the text kinds a text).
struct ExParameterView
{
    int32_t kind;
    const char* name;
    uint32_t words[4];
    const char* text;
};

// The entries of one placement, in its order.
struct ExParameterList
{
    const ExParameterView* entries = nullptr;
    uint32_t count = 0;
};

} // namespace Vesk::kavrel::ai::utility
