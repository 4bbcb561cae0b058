// The demo figure's ragdoll template: every key of a character's "Ragdoll" block.
#pragma once

#include "Core/VScriptSave.h"

namespace Vesk::objwriters
{

// Adds the masses, shapes, joint offsets, box, sleep rule, frame keys and the figure's bones to a
// "Ragdoll" block, in the demo figure's scale.
void AddRagdollTemplate(VScriptSave::Block& ragdoll);

} // namespace Vesk::objwriters
