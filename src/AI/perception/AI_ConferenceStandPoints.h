// What the conference analyzer asks of the tactical service (COMPONENT_TACTICAL_SERVICE): where
// a member of a conference may stand round its meeting point. The service implements it; while
// the slot is empty or holds a component that does not, members keep the points they have.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_ComponentFactory.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;

class IConferenceStandPoints
{
public:
    static constexpr uint32_t ClassId = COMPONENT_TACTICAL_SERVICE;
    // A point for the member within radius of the meeting point, found on the tactical field
    // locked round the meeting point for the member; false when the field or the candidates give
    // none.
    virtual bool FindStandPoint(Actor* member, const Vector3& meeting, float radius, Vector3* out) = 0;

protected:
    ~IConferenceStandPoints() = default;
};

} // namespace Vesk::kavrel::ai
