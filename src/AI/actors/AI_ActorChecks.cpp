// The actor's light and sound checks on the service thread, the jobs that carry them, the light
// check's result on the AI thread, and the routing of every job result and target notification
// to the actor or its current task.
#include "AI/actors/AI_ActorChecks.h"

#include <cmath>
#include <limits>

#include "AI/actors/AI_ActorReactions.h"
#include "AI/actors/AI_ActorServices.h"
#include "AI/actors/AI_BaseMemory.h"
#include "AI/logic/AI_Conditions.h"
#include "AI/actors/AI_ITask.h"
#include "AI/manager/AI_Manager.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/manager/AI_WorldWrapper.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

namespace
{

// Signatures of the bound check functions have no place for a view or a record, so a job passes
// both through these two slots: ServiceUpdate opens a Scope that fills them, the bound function
// reads them, and the end of the Scope puts the earlier values back. As each thread has its own
// pair, jobs running on different threads cannot see each other's data.
thread_local ActorCheckView* t_View = nullptr;
thread_local MsgData* t_Record = nullptr;

// The sight test of the checks: a ray from the eye, see-through surfaces passed.
constexpr uint32_t CHECK_SEE_FLAGS = Sense::SEE_TRACE | Sense::SEE_TRACE_MODE;
// The light-off memory lasts this long (seconds).
constexpr float LIGHT_OFF_MEMORY_TIME = 10.0f;

// The cast yields null for an empty slot and for a component of another type alike, so callers
// need a single null test.
template <class T> T* ComponentOf(Manager* manager, uint32_t slot)
{
    return manager != nullptr ? dynamic_cast<T*>(manager->GetComponentSlot(slot)) : nullptr;
}

// A missing world wrapper counts as a blocked line, so nothing is reported as traced without a
// world to trace in.
bool LineIsFree(Manager* manager, const Vector3& from, const Vector3& to)
{
    WorldWrapper* world = ComponentOf<WorldWrapper>(manager, COMPONENT_WORLD_WRAPPER);
    return world != nullptr && !world->TraceRay(from, to, 1);
}

} // namespace

// ---- the view ------------------------------------------------------------------------------------

ActorCheckView ActorCheckView::Of(Actor& actor)
{
    ActorCheckView view;
    view.manager = actor.GetManager();
    view.position = actor.GetPositionRef();
    const BaseNPC::Head::HeadState& head = actor.GetHead().m_HeadState;
    view.eye = head.Position;
    view.heading = head.Yaw.Get();
    view.room = actor.GetRoom();
    view.sense = actor.GetSense();
    // The held way point is only the fallback for a missing nearest one. Both may be null, and
    // CheckSound then keeps the distance it measured without a path.
    view.waypoint = actor.GetNearestWayPoint() != nullptr ? actor.GetNearestWayPoint() : actor.GetHeldWayPoint();
    return view;
}

bool ActorCheckView::CanSeePoint(const Vector3& point, uint32_t flags)
{
    Sense::VisibilityQuery query;
    query.eye = eye;
    query.heading = heading;
    query.target = point;
    // The query points at the cone inside this view's own copy of the sense, so the view must
    // outlive the test.
    query.cone = &sense.GetCone(0);
    query.flags = flags;
    query.targetRoom = 0;
    query.eyeRoom = room;
    query.rangeScale = 1.0f;
    return sense.TestVisibility(query);
}

namespace actorchecks
{

ActorCheckView* CurrentView()
{
    return t_View;
}

MsgData* CurrentRecord()
{
    return t_Record;
}

// The initializer list saves the old slot values before the body overwrites them; that order lets
// the destructor restore them, also when one scope is opened inside another.
Scope::Scope(ActorCheckView* view, MsgData* record) : m_View(t_View), m_Record(t_Record)
{
    t_View = view;
    t_Record = record;
}

Scope::~Scope()
{
    t_View = m_View;
    t_Record = m_Record;
}

void CheckLightOff(ActorCheckView& view, Actor::LightOffData& data)
{
    const Vector3& p = data.position;
    uint8_t& seeSource = data.flags[0];
    uint8_t& traced = data.flags[1];
    // A seen light also counts as traced, so the separate ray is cast only when the sight test
    // fails. A light behind the actor with nothing in between ends as flags[0] = 0 and flags[1] =
    // 1.
    if (view.CanSeePoint(p, CHECK_SEE_FLAGS))
    {
        traced = 1;
        seeSource = 1;
    }
    else
        traced = LineIsFree(view.manager, view.eye, p) ? 1 : 0;

    Vector3 reachable(0.0f, 0.0f, 0.0f);
    IActorNavigation* nav = ComponentInSlot<IActorNavigation>(view.manager);
    // The path is measured to a reachable point found for the light, not to the light itself. With
    // no navigation, no such point or no path component, values[1] becomes infinity, which fails a
    // "nearer than" comparison.
    const bool found = nav != nullptr && nav->GetReachablePoint(p, true, reachable);
    data.values[0] = reactions::SoundBalanceDistance(view.position, p);
    IActorPaths* paths = ComponentInSlot<IActorPaths>(view.manager);
    data.values[1] = found && paths != nullptr ? paths->GetPathDistance(view.position, reachable)
                                               : std::numeric_limits<float>::infinity();
}

void CheckSound(ActorCheckView& view, Actor::UpdateSoundData& data)
{
    const Vector3& p = data.position;
    // Starts from zero because the bits are only ever added below.
    data.flags = 0;
    if (view.CanSeePoint(p, CHECK_SEE_FLAGS))
        data.flags |= Actor::UpdateSoundData::F_SEE_SOURCE;
    if ((data.flags & Actor::UpdateSoundData::F_SEE_SOURCE) != 0 || LineIsFree(view.manager, p, view.eye))
        data.flags |= Actor::UpdateSoundData::F_TRACED;
    // This distance is the default. It is replaced only when the actor has a way point, one is
    // found near the sound and the path component exists; otherwise it stays, where the light
    // check would report infinity.
    data.distance = reactions::SoundBalanceDistance(view.position, p);
    if (view.waypoint != nullptr)
    {
        IActorNavigation* nav = ComponentInSlot<IActorNavigation>(view.manager);
        IActorPaths* paths = ComponentInSlot<IActorPaths>(view.manager);
        const WayPoint* near = nav != nullptr ? nav->FindNearestWayPoint(p, 0) : nullptr;
        if (near != nullptr && paths != nullptr)
            data.distance = paths->GetPathDistance(view.waypoint, near);
    }
}

} // namespace actorchecks

// ---- the bound functions (service thread) ----------------------------------------------------------

uint32_t Actor::CheckLightOff(utility::Variant* result, const LightOffData& data)
{
    // Runs only inside its job: the job's view and its own copy of the payload.
    ActorCheckView* view = actorchecks::CurrentView();
    // The cast itself checks nothing. Comparing addresses confirms that the payload handed in is
    // the one inside the current record, and so that the call came through the job.
    auto* record = static_cast<actorchecks::Record<LightOffData>*>(actorchecks::CurrentRecord());
    const bool inJob = view != nullptr && record != nullptr && &record->data == &data;
    VESK_ASSERT_TEXT(inJob, "the light check runs inside its job");
    if (!inJob || result == nullptr)
        return ASYNC_FINISHED_NO_RESULT;
    // The parameter is const, so the check writes its answers through the record, which is the
    // same object.
    actorchecks::CheckLightOff(*view, record->data);
    *result = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_MSG_DATA, static_cast<MsgData*>(record));
    return ASYNC_FINISHED;
}

uint32_t Actor::CheckSound(utility::Variant* result, const UpdateSoundData& data)
{
    ActorCheckView* view = actorchecks::CurrentView();
    auto* record = static_cast<actorchecks::Record<UpdateSoundData>*>(actorchecks::CurrentRecord());
    // Same condition as for the light check: outside its own job the function ends with no result
    // and writes nothing.
    const bool inJob = view != nullptr && record != nullptr && &record->data == &data;
    VESK_ASSERT_TEXT(inJob, "the sound check runs inside its job");
    if (!inJob || result == nullptr)
        return ASYNC_FINISHED_NO_RESULT;
    actorchecks::CheckSound(*view, record->data);
    *result = utility::Variant::MakePointer(utility::Variant::VARIANT_TYPE_MSG_DATA, static_cast<MsgData*>(record));
    return ASYNC_FINISHED;
}

// ---- starting jobs (AI thread) ---------------------------------------------------------------------

namespace
{
template <class T>
void QueueCheck(Actor* actor, uint32_t code, typename CallbackAsyncWorker<T>::Function function, const T& payload)
{
    // The worker's constructor copies the actor's view here, so this must run on the AI thread.
    // The request is 0, as these answers are recognized by their kind alone.
    auto* worker = CallbackAsyncWorker<T>::New(code, 0, actor, function, static_cast<IAsyncCallback*>(actor), payload);
    // With the dynamic space full the check is dropped, and no result will arrive for it.
    if (worker == nullptr)
        return;
    if (auto* service = ComponentOf<ServiceThread>(actor->GetManager(), COMPONENT_SERVICE_THREAD))
        service->AddWorker(worker);
    else
        LogWarning("WARNING: Actor <%s> has no service thread for its check", actor->GetLogName());
    // Gives up the creator's reference from New on both paths, whether or not a service thread
    // took the worker.
    worker->Release();
}
} // namespace

void Actor::StartAsyncWorker(uint32_t code, LightWorkerFn worker, const LightOffData& payload)
{
    // The code given here comes back as the kind in OnAsyncResult, which decides who receives the
    // answer.
    QueueCheck<LightOffData>(this, code, worker, payload);
}

void actorchecks::StartSoundCheck(Actor* actor, const Actor::UpdateSoundData& payload)
{
    QueueCheck<Actor::UpdateSoundData>(actor, Actor::ASYNC_SOUND_CHECK, &Actor::CheckSound, payload);
}

// ---- results (AI thread) ---------------------------------------------------------------------------

void Actor::OnLightOffResult(const utility::Variant* result)
{
    // Null covers a result of the wrong type as well as a record of the wrong size; memory and
    // registers then keep their old contents.
    const auto* record = actorchecks::ResultRecord<LightOffData>(result, "usd.szLength == sizeof(LightOffData)");
    if (record == nullptr)
        return;
    const LightOffData data = record->data;
    if (m_Memory != nullptr)
    {
        BaseMemory::ObjectData object;
        object.m_Positions.PushBack(data.position);
        m_Memory->Store(MEMORY_TURN_OFF_LIGHT, &object, BaseMemory::STORE_SINGLETON, LIGHT_OFF_MEMORY_TIME);
    }
    // Memory and registers are handled independently, so an actor lacking one still gets the
    // other.
    if (m_Conditions != nullptr)
    {
        m_Conditions->SetBool("LIGHTOFF_SEE_SOURCE", VESK_INVALID, data.flags[0] != 0);
        m_Conditions->SetBool("LIGHTOFF_TRACED", VESK_INVALID, data.flags[1] != 0);
        m_Conditions->SetFloat("lightoff_distance", VESK_INVALID, data.values[0]);
        // Can be infinity when no path was found.
        m_Conditions->SetFloat("lightoff_path_distance", VESK_INVALID, data.values[1]);
    }
}

namespace
{
// The kind of the smart fight's fire-point job.
constexpr uint32_t ASYNC_FIRE_POINT = 0x20001;
} // namespace

void Actor::OnAsyncResult(uint32_t kind, uint32_t request, const utility::Variant* result)
{
    // A job may finish after its actor has died; its answer is then discarded.
    if (IsDead())
        return;
    if (kind == ASYNC_SOUND_CHECK)
    {
        OnSound(result);
        return;
    }
    if (kind == ASYNC_LIGHT_OFF)
    {
        OnLightOffResult(result);
        return;
    }
    // Other kinds go to the current task, and the uid test drops answers to an earlier one. With
    // uid 0x00030012 and request 0x00020012 the low halves agree, so a fire-point answer is
    // delivered and another kind is not.
    ITask* task = GetCurrentTask();
    if (task == nullptr)
        return;
    // The smart fight's fire-point answers belong to the task, not to one of its states: they
    // are matched by the task's schedule id, the low 16 bits of the uid each state renews.
    if (kind == ASYNC_FIRE_POINT ? (task->GetUid() & 0xFFFFu) == (request & 0xFFFFu) : task->GetUid() == request)
        task->OnAsyncMessage(int32_t(kind), result);
}

void Actor::OnTarget(uint32_t key, const void* value)
{
    // The key must equal the current task's uid, so a notification for a finished task is ignored.
    // The cast is unchecked: the sender must pass a QueryResult.
    ITask* task = GetCurrentTask();
    if (task != nullptr && task->GetUid() == key)
        task->OnQueryResult(static_cast<const QueryResult*>(value));
}

} // namespace Vesk::kavrel::ai
