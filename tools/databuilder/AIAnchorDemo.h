// The demo's anchor classes (the "anchors" block of the base AI configuration) and the anchor
// script their script anchors run.
#pragma once

#include <string>

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

// The anchor script as the script anchors' "Script" register names it; it is packed under the
// same name.
inline constexpr const char* kDemoAnchorScript = "Scripts\\AI\\bench.lua";

// Fills the "anchors" block with five classes, one of each kind.
void AddDemoAnchorClasses(VScriptSave::Block& anchors);

// The anchor script: a table "Anchor" with the functions its anchors call.
std::string DemoAnchorScript();

} // namespace Vesk::demo
