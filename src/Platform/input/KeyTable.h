// The layer's table of keyboard keys: each key's scan code, its SDL2 scan code and its system
// name. One table serves the SDL2 back-end's translation, the keyboard's key objects and the key
// names.
#pragma once

#include <cstdint>

namespace Vesk::input
{

struct KeyInfo
{
    uint8_t code;    // the scan code
    int32_t sdl;     // the SDL2 scan code (0 without SDL2)
    const char* name;
};

// The key with the scan code, or null when the keyboard has no such key.
const KeyInfo* FindKeyByCode(uint32_t code);
// The scan code of an SDL2 scan code, 0 for a key the table does not know.
uint8_t ScanCodeFromSdl(int32_t sdlScanCode);
// Every key of the table, in scan-code order.
const KeyInfo* KeyTable(uint32_t* count);

} // namespace Vesk::input
