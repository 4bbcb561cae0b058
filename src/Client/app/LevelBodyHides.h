// The body hiding places as the level reaches them: it makes one for each world object its world
// file marks as one, saves and restores those that hold something and lets them go with itself.
// The characters' body-hide code implements this (Client/characters/BaseBodyHide.h) and the
// object model's start-up registers it; without it the level makes no hiding places.
#pragma once

#include <cstdint>

#include "World/IWorld.h"

namespace Vesk
{
class ILoad;
class ISave;
} // namespace Vesk

namespace Vesk::kavrel
{

class BaseBodyHide;
class Level;

class ILevelBodyHides
{
public:
    virtual ~ILevelBodyHides() = default;
    // A place made of the world object with the template its mark names; null when the object
    // cannot be one (nothing is kept then).
    virtual BaseBodyHide* Make(Level* level, WorldObject object, uint32_t templateId) = 0;
    virtual void Release(BaseBodyHide* hide) = 0;
    // True when the place holds a body or is in use: the level's save then writes the places.
    virtual bool IsOccupied(const BaseBodyHide& hide) const = 0;
    // The level's "BODH" chunk body, and the hidden bodies found again once every object is read.
    virtual void Save(ISave* save, BaseBodyHide* const* hides, int32_t count) = 0;
    virtual bool Load(ILoad* load, BaseBodyHide* const* hides, int32_t count) = 0;
    virtual void Restore(BaseBodyHide* const* hides, int32_t count) = 0;
};

// The registered places; null before the object model's start-up registered them.
ILevelBodyHides* GetLevelBodyHides();
void SetLevelBodyHides(ILevelBodyHides* hides);

} // namespace Vesk::kavrel
