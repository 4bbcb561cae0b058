// Between the pad state of XInput.cpp and the SDL2 back-end of SdlInput.cpp.
#pragma once

#include <cstdint>

namespace Vesk::input
{

// Whether a pad is plugged in at the index (without starting anything).
bool IsPadConnected(uint32_t userIndex);
// Every pad pulled out, the scripted failures and the vibration records cleared.
void ResetPads();
// With real windows, starts SDL2's game controllers once and plugs in those already there.
void StartSdlControllers();
// Sets the motors of the SDL2 controller at the index (nothing when it has none).
void SdlRumble(uint32_t userIndex, uint16_t left, uint16_t right);

} // namespace Vesk::input
