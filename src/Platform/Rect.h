// The rectangle record shared by the window and graphics layers: four signed 32-bit edges,
// right and bottom exclusive.
#pragma once

#include <cstdint>

struct RECT
{
    int32_t left, top, right, bottom;
};
