// The lock-picking and safe models the HUD's mini-games show: the pin lock ("rotor" carrying the
// pick "ot_1", the tension tool "ot_2", the cylinder "Cylinder05" and the pin stacks "l_00" to
// "l_15" around it), its pins ("p_00" to "p_15"), a safe wheel (its first mesh turns) and the
// safe's dial ("code"). Plain boxes in one material each, with the skins' effect.
#pragma once

#include "mesh/MeshDemo.h"
#include "mesh/ModelWriters.h"

#include <vector>

namespace Vesk::writers
{

Bytes LockModel(const char* effect = "world");
Bytes LockPinModel(const char* effect = "world");
Bytes SafeRotorModel(const char* effect = "world");
Bytes SafeCodeModel(const char* effect = "world");
// The four files under "models\Helpers\".
std::vector<DemoFile> LockPickModelFiles(const char* effect = "world");

} // namespace Vesk::writers
