// The guards' voices of the demo's "Scripts\ai.veskvs": the "sounds" block with its voice map and
// the guards' voice template, whose samples are effects of the demo's sound presets. Shared by
// the data builder and the AI's tests.
#pragma once

#include <cstdint>

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::demo
{

// The demo's voice names in voice id order.
const char* const* DemoVoiceNames(uint32_t* count);
// The template the guards' character templates name.
inline constexpr const char* kDemoVoiceTemplate = "default";

// Fills the "sounds" block: "VoiceMap" with an "ID" block per name and the guards' "Template".
void AddDemoVoices(VScriptSave::Block& sounds);

} // namespace Vesk::demo
