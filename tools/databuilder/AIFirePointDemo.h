// The demo's fire point classes (beside the anchor classes in "Scripts\anchors.veskvs") and the
// logic that moves a guard at a fire point between cover and fire.
#pragma once

#include "Core/VScriptSave.h"

namespace Vesk::demo
{

inline constexpr const char* kDemoFirePointLogic = "Scripts\\logic\\firepoint.veskvs";

// Adds the "FirePoint" class blocks: a plain base class, the hall corner's class built on it
// (its "Parent") with the fire point logic, and the store window's complex class.
void AddDemoFirePointClasses(VScriptSave::Block& root);

// The fire point logic (a CFSM): cover and fire take turns when their time is up.
void FillDemoFirePointLogic(VScriptSave::Block& root);

} // namespace Vesk::demo
