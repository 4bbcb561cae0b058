// Not yet: stand-ins for the cover and climbing operations the use actions call; they refuse
// until cover and climbing from helpers are built.
#include "Client/ActorControl.h"

namespace Vesk::kavrel
{

void ActorControl::ReturnToCover() {}

bool ActorControl::UseGeomHelperClimb(GeomHelper* helper)
{
    (void)helper;
    return false;
}

} // namespace Vesk::kavrel
