// The demo figure's ragdoll template: every key of a character's "Ragdoll" block.
#pragma once

#include "Core/VScriptSave.h"

namespace Vesk::objwriters
{

// Adds the masses, shapes, joint offsets, box, sleep rule and frame keys to a "Ragdoll" block.
void AddRagdollTemplate(VScriptSave::Block& ragdoll);

} // namespace Vesk::objwriters
