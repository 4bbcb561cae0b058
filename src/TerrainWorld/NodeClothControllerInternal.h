// The cloth files' shared pieces: the physics manager's 16-byte aligned memory.
#pragma once

#include <cstdint>

namespace Vesk
{

// A block of the physics manager's aligned memory, or null (no manager, no bytes, too many).
void* ClothAlloc(uint64_t bytes);
void ClothFree(void* block);

} // namespace Vesk
