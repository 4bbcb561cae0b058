// The ragdolls' console variable: the human ragdoll reads "ph_rdollbc" (an integer, 4 by
// default) as it steps its bodies.
#include "TerrainWorld/NodeControllerStatics.h"

namespace Vesk
{

ConVar ph_rdollbc("ph_rdollbc", int32_t(4));

} // namespace Vesk
