// What the tasks that go to look at a remembered point share: the first remembered object of a
// memory kind, the best interesting point, the hand-over when such a task ends (the point kept
// as investigated for a while, the interesting points forgotten) and the turn towards a point;
// and the run-away answer of the tasks that flee to a point the tactical service finds.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Angle.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class IPathTask;
class MemoryObject;
class NavigateService;
struct QueryResult;

namespace pointmemory
{

// The first object of the kind's register when the register exists and its first entry is set,
// else null.
const MemoryObject* First(const Actor* actor, uint32_t kind);
// The position of the best remembered interesting point, or null.
const Vector3* InterestingPoint(const Actor* actor);
// When an interesting point is remembered, it is stored (without telling the memory's listener)
// as an investigated point kept for keepSeconds; then every interesting point is forgotten.
void MarkInvestigated(Actor* actor, float keepSeconds);
// The heading of the horizontal direction from one point to another (a vanishing direction is
// taken as a tiny one, so the heading stays defined).
utility::Angle HeadingTo(const Vector3& from, const Vector3& to);
// The guard stands (normal stance) and turns on the spot to the heading.
void TurnTo(Actor* actor, const utility::Angle& heading);
// The tactical service's run-away answer, handed to the task as its query result: when it found
// a point, the point is scattered within scatter round its waypoint (when there is a navigation
// service) and the task asks for a path there; true. False when it found none.
bool RunAwayTo(IPathTask& task, NavigateService* navigate, const QueryResult& result, float scatter);

} // namespace pointmemory
} // namespace Vesk::kavrel::ai
