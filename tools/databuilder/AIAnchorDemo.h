// The demo's anchors file "Scripts\anchors.veskvs" (the anchor classes, and the fire point
// classes beside them) and the anchor script its script anchors run. Each kind of block has a
// function of its own that adds its blocks to the file's root.
#pragma once

#include <string>

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

// The anchor script as the script anchors' "Script" register names it; it is packed under the
// same name.
inline constexpr const char* kDemoAnchorScript = "Scripts\\AI\\bench.lua";

inline constexpr const char* kDemoAnchorsFile = "Scripts\\anchors.veskvs";

// Adds the "Anchor" class blocks, one of each kind (an alarm phone, a bench run by the anchor
// script, a window, a gate meeting, a fire point's anchor class), and a search corner.
void AddDemoAnchorClasses(VScriptSave::Block& root);

// The anchor script: a table "Anchor" with the functions its anchors call.
std::string DemoAnchorScript();

} // namespace Vesk::demo
