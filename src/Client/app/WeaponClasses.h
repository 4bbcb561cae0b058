// The classes of weapon a weapon template gives its weapons. The level tells its weapons apart by
// them (what a blast leaves, which weapons are lit, armed, fitted to a door or told to the AI as
// they go) and its script asks for them by number; the weapon templates
// (Client/objects/BaseCombatWeaponTemplate.h) name them as their own.
#pragma once

#include <cstdint>

namespace Vesk::kavrel
{

struct WeaponClasses
{
    enum WeaponClass : int32_t
    {
        CLASS_NONE = 0,
        CLASS_PISTOL = 1,
        CLASS_RIFLE = 2,
        CLASS_MACHINEGUN = 3,
        CLASS_KNIFE = 4,
        CLASS_FIBERWIRE = 5,
        CLASS_SNIPERRIFLE = 6,
        CLASS_GRENADE = 7,
        CLASS_EXPLOSIVE = 8,
        CLASS_MINE = 9,
        CLASS_SMOKEGRENADE = 10,
        CLASS_CHLOROFORM = 11,
        CLASS_BAT = 12,
        CLASS_ATTRACTOR = 13,
    };
};

} // namespace Vesk::kavrel
