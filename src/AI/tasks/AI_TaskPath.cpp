// The path layer of the task hierarchy: requests go to the path manager with the task's uid, the
// path the actor delivers is kept until the movement ends, the task pauses or another arrives,
// and blocked, stuck or outdated movement asks again for a path to the same destination.
#include "AI/tasks/AI_TaskPath.h"

#include <cmath>

#include "AI/actors/AI_Actor.h"
#include "AI/foundation/AI_Alloc.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/navigation/AI_PathManager.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/actors/AI_UC_Path.h"
#include "AI/npc/AI_WayPoint.h"
#include "AI/navigation/AI_WayPointList.h"
#include "AI/manager/AI_WayPointItem.h"
#include "Core/AssertText.h"

namespace Vesk::kavrel::ai
{

namespace
{
constexpr uint16_t DATA_VERSION = 0x1000;
// The finish kinds of a repeated request: arrive facing the final waypoint, or keep the facing.
constexpr uint32_t FINISH_FACE_WAYPOINT = 3;
constexpr uint32_t FINISH_KEEP_FACING = 2;
constexpr float MIN_DIRECTION_LENGTH = 1e-6f;

PathManager* PathManagerOf(Actor* actor)
{
    Manager* manager = actor != nullptr ? actor->GetManager() : nullptr;
    VESK_ASSERT_TEXT(manager != nullptr, "component != NULL");
    return manager != nullptr ? manager->GetComponent<PathManager>() : nullptr;
}

// The last waypoint of the path's list, or the one it approaches when it has no list.
const WayPoint* FinalWayPoint(IPath* path)
{
    if (WayPointList* list = path->GetWayPointList(); list != nullptr && list->Count() != 0)
        return list->Back()->m_WayPoint;
    return path->GetWayPoint();
}

Vector3 Destination(IPath* path, const WayPoint* last)
{
    if (path->m_vFinish != nullptr)
        return *path->m_vFinish;
    return last != nullptr ? last->GetPosition() : path->m_vTarget;
}
} // namespace

IPathTask::IPathTask(Actor* parent, TaskDeclaration* declaration) : IDifficultTask(parent, declaration) {}

IPathTask::~IPathTask()
{
    SetFinish(nullptr);
    IPath::Release(m_Path);
    m_Path = nullptr;
}

void IPathTask::Pause()
{
    SetFinish(nullptr);
    IPath::Release(m_Path);
    m_Path = nullptr;
}

IPath* IPathTask::SetPath(IPath* path)
{
    m_PathFailures = 0;
    if (path != nullptr)
        path->AddRef();
    IPath::Release(m_Path);
    m_Path = path;
    return path;
}

void IPathTask::OnPathComplete()
{
    IPath::Release(m_Path);
    m_Path = nullptr;
}

void IPathTask::OnMoveBlocked()
{
    // Asks once per delivered path: only the next path resets the count.
    if (++m_PathFailures == MAX_PATH_FAILURES)
        Repath();
}

void IPathTask::OnPathOutdated()
{
    RequestRepath();
}

void IPathTask::OnMoveStuck()
{
    RequestRepath();
}

void IPathTask::CancelPathRequest()
{
    SetFinish(nullptr);
}

void IPathTask::SetFinish(const FinishRecord* record)
{
    if (record == nullptr)
    {
        utility::delete_dynamic(m_Finish);
        m_Finish = nullptr;
        return;
    }
    if (m_Finish == nullptr)
        m_Finish = utility::new_dynamic<FinishRecord>();
    if (m_Finish != nullptr)
        *m_Finish = *record;
}

int32_t IPathTask::FindPath(const Vector3& target, uint32_t flags, void* object)
{
    PathManager* paths = PathManagerOf(m_Parent);
    if (paths == nullptr || m_Parent == nullptr)
        return 0;
    PathConstraints finish;
    const PathConstraints* constraints = nullptr;
    if (m_Finish != nullptr)
    {
        finish.asker = m_Parent;
        finish.nearest.direction = m_Finish->direction;
        finish.nearest.Target = m_Finish->waypoint;
        finish.nearest.flags = m_Finish->kind;
        finish.field = static_cast<IField*>(object);
        flags |= IPathManager::F_USE_NAVIGATE_CONSTRAINTS;
        constraints = &finish;
    }
    else if (object != nullptr)
    {
        finish.nearest.direction = Vector3(0.0f, 0.0f, 1.0f);
        finish.field = static_cast<IField*>(object);
        constraints = &finish;
    }
    paths->RequestPath(GetUid(), m_Parent, m_Parent->GetPositionRef(), target, flags, true, constraints);
    // A finish record serves one request.
    SetFinish(nullptr);
    // The manager queues every request: 1, the request is on its way.
    return 1;
}

void IPathTask::Repath()
{
    if (m_Path == nullptr || m_Parent == nullptr)
        return;
    PathManager* paths = PathManagerOf(m_Parent);
    // A repeated request needs the navigation service (the fetch asserts it is there).
    (void)m_Parent->GetManager()->GetComponent<NavigateService>();
    if (paths == nullptr)
        return;
    const WayPoint* last = FinalWayPoint(m_Path);
    const Vector3 destination = Destination(m_Path, last);
    PathConstraints finish;
    finish.asker = m_Parent;
    const bool followsThisPath = m_Parent->GetStatus().GetPath() == m_Path;
    const bool ownsMovement = m_Parent->GetRequestId() == GetUid();
    if (last != nullptr && !last->IsTemp() && followsThisPath && ownsMovement)
    {
        Vector3 direction = last->GetPosition() - m_Parent->GetPositionRef();
        const float length = direction.GetLength();
        if (length >= MIN_DIRECTION_LENGTH)
            direction = direction * (1.0f / length);
        finish.nearest.direction = direction;
        finish.nearest.Target = last;
        finish.nearest.flags = FINISH_FACE_WAYPOINT;
    }
    else
    {
        finish.nearest.direction = m_Parent->GetFaceDirection();
        finish.nearest.flags = FINISH_KEEP_FACING;
    }
    paths->RequestPath(GetUid(), m_Parent, m_Parent->GetPositionRef(), destination,
                       IPathManager::F_USE_NAVIGATE_CONSTRAINTS, true, &finish);
}

void IPathTask::RequestRepath()
{
    if (m_Path == nullptr)
        return;
    if (m_RepathTimer.IsActive() && m_RepathTimer.GetTime() <= REPATH_INTERVAL)
        return;
    Repath();
    m_RepathTimer.Start();
}

bool IPathTask::Save(ISave* stream)
{
    if (!IDifficultTask::Save(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(nullptr, stream, DATA_VERSION, 0))
        return false;
    utility::PathRef path{&m_Path};
    pass.Save(path);
    pass.Save(m_RepathTimer);
    pass.Save(m_PathFailures);
    pass.Save(m_Reserved);
    const bool hasFinish = m_Finish != nullptr;
    pass.Save(hasFinish);
    if (hasFinish)
    {
        const WayPoint* waypoint = m_Finish->waypoint;
        utility::WayPointItem item{&waypoint};
        pass.Save(m_Finish->direction);
        pass.Save(item);
        pass.Save(m_Finish->kind);
    }
    return !pass.HasError();
}

bool IPathTask::Load(ILoad* stream)
{
    if (!IDifficultTask::Load(stream))
        return false;
    utility::SerializerEx pass(m_Parent != nullptr ? m_Parent->GetManager() : nullptr);
    if (!pass.Begin(stream, nullptr, DATA_VERSION, 0))
        return false;
    utility::PathRef path{&m_Path};
    pass.Load(path);
    pass.Load(m_RepathTimer);
    pass.Load(m_PathFailures);
    pass.Load(m_Reserved);
    bool hasFinish = false;
    pass.Load(hasFinish);
    if (pass.HasError())
        return false;
    if (!hasFinish)
    {
        SetFinish(nullptr);
        return true;
    }
    const FinishRecord empty{};
    SetFinish(&empty);
    if (m_Finish == nullptr)
        return false;
    const WayPoint* waypoint = nullptr;
    utility::WayPointItem item{&waypoint};
    pass.Load(m_Finish->direction);
    pass.Load(item);
    pass.Load(m_Finish->kind);
    // Only level waypoints are kept: the record may not hold a temporary one it would not own.
    m_Finish->waypoint = waypoint != nullptr && !waypoint->IsTemp() ? const_cast<WayPoint*>(waypoint) : nullptr;
    if (waypoint != nullptr && waypoint->IsTemp())
        WayPoint::ReleaseTemporary(const_cast<WayPoint*>(waypoint));
    if (pass.HasError())
    {
        SetFinish(nullptr);
        return false;
    }
    return true;
}

} // namespace Vesk::kavrel::ai
