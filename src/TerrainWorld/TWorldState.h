// What the world's saved state shares between its files: the state bits of a world model it
// reads and writes, and how names are written.
#pragma once

#include <cstdint>
#include <string>

namespace Vesk
{

enum : uint32_t
{
    TMS_SAVE_OBJECT = 0x10,       // the brush changed: it is saved as an object
    TMS_SAVE_DESTROYED = 0x20,    // taken out of the world
    TMS_SAVE_REMOVED = 0x8000,    // removed (RemoveWorldModel)
    TMS_SAVE_NAMES = 0x10000,     // the explosion and model names are saved
    TMS_SAVE_ANIMATED = 0x40000,  // an animation runs or ran
    // Bits of a saved state that describe the brush's passing condition, not restored.
    TMS_SAVE_NOT_RESTORED = 0x1 | 0x2 | 0x8 | 0x400 | 0x800 | 0x2000 | 0x4000 | 0x20000,
};

// A file name as saved: under the root of the identifier ("textures", "models") it is written
// with the identifier and the rest, so it resolves to the same file wherever the data lies; else
// as it is.
std::string SavedRootName(const char* name, const char* rootId);

} // namespace Vesk
