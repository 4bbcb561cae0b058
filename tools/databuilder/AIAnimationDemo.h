// The demo guard's animation database (the "animations" block of "Scripts\ai.veskvs") and the
// chair table "Scripts\chair.veskvs", shared by the data builder and the AI's tests.
#pragma once

#include <string>

namespace Vesk::VScriptSave
{
class Block;
}

namespace Vesk::demo
{

// The chair the demo guard sits on and the prop that the chair sit shows.
inline constexpr const char* kDemoChairName = "GuardChair";
inline constexpr const char* kDemoChairSitState = "Sit_Chair";
inline constexpr const char* kDemoChairProp = "models\\prop.vmf";
inline constexpr const char* kDemoChairFile = "Scripts\\chair.veskvs";

// Fills the block with the guard's states: idle variants, walk, run, crouch, the strafes, the
// turns "TNRT" and "TNLF", a chair sit with a prop, a danger walk, a wave answering "WAVE", and a
// processor that picks an idle or the wave.
void AddDemoAnimations(VScriptSave::Block& animations);

// The chair table's image.
std::string DemoChairFile();

} // namespace Vesk::demo
