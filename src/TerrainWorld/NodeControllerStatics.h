// The physics node controllers' console variables declared with the ragdolls.
#pragma once

#include "UI/ConVar.h"

namespace Vesk
{

extern ConVar ph_rdollbc;

} // namespace Vesk
