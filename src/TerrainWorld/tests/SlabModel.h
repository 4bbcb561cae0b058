// A slab model for the world's tests: a box of 8 by 1 by 8 round its origin, with a collision mesh
// of its twelve faces facing out.
#pragma once

#include "world/BreakableWriters.h"

namespace Vesk::test
{

inline worldfile::Bytes SlabModelFile()
{
    return worldfile::BoxModelFile({-4.0f, -0.5f, -4.0f}, {4.0f, 0.5f, 4.0f}, "slab");
}

} // namespace Vesk::test
