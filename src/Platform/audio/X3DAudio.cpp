// The 3D instance handle.
#include "Platform/audio/X3DAudio.h"

#include <cstring>

namespace Vesk::audio
{

// Packs the speaker layout and speed of sound into the handle's bytes, leaving them untouched when
// an argument is refused.
HRESULT X3DAudioInitialize(uint32_t speakerChannelMask, float speedOfSound, X3DAUDIO_HANDLE instance)
{
    // The negated comparison also refuses a NaN speed.
    if (instance == nullptr || speakerChannelMask == 0 || !(speedOfSound > 0.0f))
        return E_INVALIDARG;
    std::memset(instance, 0, X3DAUDIO_HANDLE_BYTESIZE);
    uint32_t speakers = 0;
    // Each pass clears the lowest set bit, so 0x33 counts 4.
    for (uint32_t m = speakerChannelMask; m != 0; m &= m - 1)
        ++speakers;
    WriteLE32(instance, speakerChannelMask);
    std::memcpy(instance + 4, &speedOfSound, sizeof(float));
    WriteLE32(instance + 8, speakers);
    return S_OK;
}

} // namespace Vesk::audio
