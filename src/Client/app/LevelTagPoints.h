// The tag points as the level reads them: the named, oriented points of its tag-point list, by
// kind (a player spawn point among them), name and placement. The objects' tag-point code
// implements this (Client/objects/TagPoint.h) and the object model's start-up registers it;
// without it the level finds no tag point (no view is placed on one, no player is spawned).
#pragma once

#include <cstdint>

#include "Math/Vector3.h"
#include "Math/Vector4.h"

namespace Vesk::kavrel
{

class ObjectClass;
class TagPoint;

// The kind (sub-class code) of a player spawn point.
inline constexpr uint16_t TAGPOINT_PLAYER_SPAWN = 1;

class ILevelTagPoints
{
public:
    virtual ~ILevelTagPoints() = default;
    // The point an entry of the level's tag-point list is (the list holds tag points only).
    virtual TagPoint* PointOf(ObjectClass* entry) const = 0;
    virtual const char* NameOf(const TagPoint& point) const = 0;
    virtual uint16_t KindOf(const TagPoint& point) const = 0;
    virtual const Vector3& PositionOf(const TagPoint& point) const = 0;
    virtual const Quaternion& RotationOf(const TagPoint& point) const = 0;
};

// The registered tag points; null before the object model's start-up registered them.
const ILevelTagPoints* GetLevelTagPoints();
void SetLevelTagPoints(const ILevelTagPoints* points);

} // namespace Vesk::kavrel
