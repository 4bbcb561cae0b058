// What the tests of the tasks that run away to a point the tactical service finds (the panic
// and the protective manoeuvre) share: a path that goes nowhere, and the service's answer handed
// to the task as its query result.
#pragma once

#include <functional>

#include "AI/tactics/AI_TacticalService.h"
#include "AI/tasks/AI_Task.h"
#include "AI/actors/AI_UC_Path.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai::testkit
{

// A path that goes nowhere: the run's movement is the NPC's business.
class StillPath : public IPath
{
public:
    StillPath() : IPath(false) {}
    void Update(const Vector3&, const Vector3&) override {}
    void Restart() override {}
    void RestartNear(const Vector3&, const Vector3&) override {}
    void DebugDraw(const Vector3&, float, DebugOutputDevice*) override {}
    int32_t ForEachWayPoint(const std::function<void(const Vector3&)>&) override { return 0; }
    float GetCurvature() override { return 0.0f; }
    int32_t Sample(Vector3*, int32_t) override { return 0; }
    WayPointList* GetWayPointList() override { return nullptr; }
    bool Save(ISave*, void*) override { return true; }
    bool Load(ILoad*, void*) override { return true; }
    void Destroy() override { delete this; }
};

// The tactical service's run-away answer as the actor hands it on: found or not, and the point.
inline void AnswerRunAway(IDifficultTask* task, bool found, const Vector3& point = {})
{
    TacticalService::Result result;
    result.found = found;
    result.point = point;
    task->OnQueryResult(reinterpret_cast<const QueryResult*>(&result));
}

} // namespace Vesk::kavrel::ai::testkit
