// The layer of the task hierarchy that owns the NPC's path: it asks the path manager for paths
// on the task's behalf, keeps the path delivered, asks again when the NPC is blocked, stuck or
// its path is outdated, and can pass a finish record (how to arrive) with the next request.
#pragma once

#include <cstdint>

#include "AI/tasks/AI_Task.h"

namespace Vesk::kavrel::ai
{

class WayPoint;

class IPathTask : public IDifficultTask
{
public:
    // How the NPC should arrive: copied as a whole, serves one request.
    struct FinishRecord
    {
        Vector3 direction;
        WayPoint* waypoint = nullptr;
        uint32_t kind = 0;
    };
    static constexpr int32_t MAX_PATH_FAILURES = 4;
    static constexpr float REPATH_INTERVAL = 1.0f;

    IPathTask(Actor* parent, TaskDeclaration* declaration);
    ~IPathTask() override;

    void Pause() override;
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    IPath* SetPath(IPath* path) override;
    void OnPathComplete() override;
    void OnMoveBlocked() override;
    void OnPathOutdated() override;
    void OnMoveStuck() override;
    void CancelPathRequest() override;

    // Asks the path manager for a path from the NPC to the target; the manager's result.
    int32_t FindPath(const Vector3& target, uint32_t flags, void* object);
    void SetFinish(const FinishRecord* record);
    void Repath();
    void RequestRepath();

    IPath* GetPath() const { return m_Path; }
    int32_t GetPathFailures() const { return m_PathFailures; }

protected:
    IPath* m_Path = nullptr;
    utility::Timer m_RepathTimer;
    int32_t m_PathFailures = 0;
    uint32_t m_Reserved = 0;
    FinishRecord* m_Finish = nullptr;
};

} // namespace Vesk::kavrel::ai
