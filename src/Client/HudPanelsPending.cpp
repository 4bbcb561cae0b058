// Not yet: the item selection list and the gadget slots' ammunition icons come with their own
// widgets; until then the panels see no list open and no ammunition icon.
#include "Client/Hud.h"

namespace Vesk::hud
{

bool HasItemSelect()
{
    return false;
}

bool HasGadgetAmmoIcon(int32_t index)
{
    (void)index;
    return false;
}

} // namespace Vesk::hud
