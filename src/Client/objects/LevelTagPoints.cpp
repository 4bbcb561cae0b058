// The tag points as the level reads them.
#include "Client/app/LevelTagPoints.h"
#include "Client/objects/TagPoint.h"

namespace Vesk::kavrel
{

namespace
{

// Forwards to the point's own getters. Position and rotation come back as references into the
// point, so they must not be kept after it is released.
class LevelTagPoints final : public ILevelTagPoints
{
public:
    // The cast is unchecked: the entry must be a tag point or null.
    TagPoint* PointOf(ObjectClass* entry) const override { return static_cast<TagPoint*>(entry); }
    const char* NameOf(const TagPoint& point) const override { return point.GetName(); }
    uint16_t KindOf(const TagPoint& point) const override { return point.GetKind(); }
    const Vector3& PositionOf(const TagPoint& point) const override { return point.GetPosition(); }
    const Quaternion& RotationOf(const TagPoint& point) const override { return point.GetRotation(); }
};

} // namespace

void RegisterLevelTagPoints()
{
    static const LevelTagPoints points;
    SetLevelTagPoints(&points);
}

} // namespace Vesk::kavrel
