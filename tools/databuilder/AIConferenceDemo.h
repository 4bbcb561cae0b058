// The demo's conference logic files: the default one "Scripts\ConfLogic\default.veskvs" and the
// gate guards' one that the idle task's declarations name. Each holds one "conferention" block
// with its speech nodes and the logic over them. Shared by the data builder, the game and the
// AI's tests.
#pragma once

#include <string>

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

inline constexpr const char* kDemoConferenceDefaultFile = "Scripts\\ConfLogic\\default.veskvs";
inline constexpr const char* kDemoConferenceGateFile = "Scripts\\ConfLogic\\gate.veskvs";
// The gate file as a task names it.
inline constexpr const char* kDemoConferenceGateName = "scripts:ConfLogic\\gate.veskvs";

// Adds the "conferention" block: with gate false the default talk (a greeting, small talk, a
// question with its answer and a joke for small groups), with gate true the gate guards' shorter
// one.
void AddDemoConference(VScriptSave::Block& root, bool gate);

} // namespace Vesk::demo
