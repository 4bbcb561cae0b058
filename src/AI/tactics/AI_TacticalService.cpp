// The tactical service's queue: requests, the service thread's pass over the queued queries on
// the private field, the delivery on the AI thread, the events that clear departing objects and
// the save.
#include "AI/tactics/AI_TacticalService.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AI/actors/AI_Actor.h"
#include "AI/manager/AI_Manager.h"
#include "AI/navigation/AI_NavigateService.h"
#include "AI/manager/AI_Object.h"
#include "AI/foundation/AI_SaveReferences.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/manager/AI_ServiceThread.h"
#include "AI/manager/AI_ObjectItems.h"
#include "Core/AIMemory.h"
#include "Core/AssertText.h"
#include "Core/Log.h"

namespace Vesk::kavrel::ai
{

using utility::Variant;

namespace
{

// Answers tactical queries in the background: a request copies the field's state into a
// ServiceQuery, and Enqueue appends it under m_QueueLock with a fresh serial. UpdateService copies
// out one unfinished query at a time, evaluates it with the queue unlocked but the actors locked,
// and writes the result back to the entry with the same serial, since positions in the queue may
// shift meanwhile. DeliverResults later removes finished entries and calls their receivers outside
// the lock. The queue owns its entries' filter points, and OnEvent blanks pointers to objects that
// go away. Save and Load carry finished results too.
constexpr float TWO_PI_F = 6.2831855f;

// An optional point or direction as 16 raw bytes: the flag in the first byte, three bytes of
// padding (written as zero), the three floats.
utility::RawRecord<16> PackFlagged(bool set, const Vector3& v)
{
    utility::RawRecord<16> raw{};
    raw.bytes[0] = set ? 1 : 0;
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(raw.bytes + 4, f, sizeof(f));
    return raw;
}

// Rejects a flag byte above 1 and coordinates that are NaN or infinite, even when the flag is 0.
// In the second case set and v have already been written, so a caller must discard them on false;
// Load does so by failing as a whole.
bool UnpackFlagged(const utility::RawRecord<16>& raw, bool& set, Vector3& v)
{
    if (raw.bytes[0] > 1)
        return false;
    set = raw.bytes[0] != 0;
    float f[3];
    std::memcpy(f, raw.bytes + 4, sizeof(f));
    v = Vector3(f[0], f[1], f[2]);
    return std::isfinite(f[0]) && std::isfinite(f[1]) && std::isfinite(f[2]);
}

void FreeFilterPoints(TacticalService::ServiceQuery& query)
{
    if (query.filterPoints != nullptr)
        utility::FreeDynamic(query.filterPoints);
    query.filterPoints = nullptr;
    query.filterPointCount = 0;
}

// A query as a request starts it: every other field zero, the state the field's.
TacticalService::ServiceQuery NewQuery(TacticalField* field, ITargetReceiver* receiver, uint32_t userId,
                                       int32_t kind)
{
    TacticalService::ServiceQuery q;
    q.filterWaypointMask = 0;
    q.kind = kind;
    q.receiver = receiver;
    q.userId = userId;
    // A copy, so the requester may change or unlock its field as soon as the request returns.
    if (field != nullptr)
        q.TacticalState = field->GetState();
    return q;
}

Object* ObjectOfEvent(const Variant& value)
{
    if (value.Type != Variant::VARIANT_TYPE_OBJECT && value.Type != Variant::VARIANT_TYPE_ACTOR)
        return nullptr;
    return static_cast<Object*>(value.GetPointer());
}

} // namespace

TacticalService::TacticalService(Manager* manager) : IComponent(manager), m_Field(manager, true)
{
    std::memset(m_Sin, 0, sizeof(m_Sin));
    std::memset(m_Cos, 0, sizeof(m_Cos));
    float s = 0.0f;
    // Table t holds sines and cosines in steps of 0.1 x (t + 1) radians from 0 up to a full
    // circle. Table 0 ends at 6.2 after 63 entries and table 1 after 32, as far as SIN_COS_ENTRIES
    // allows; what lies past the circle keeps the zeros from memset.
    for (int32_t t = 0; t < SIN_COS_TABLES; ++t)
    {
        s += 0.1f;
        float a = 0.0f;
        for (int32_t k = 0; k < SIN_COS_ENTRIES && a <= TWO_PI_F; ++k)
        {
            m_Sin[t][k] = std::sin(a);
            m_Cos[t][k] = std::cos(a);
            a += s;
        }
    }
}

TacticalService::~TacticalService()
{
    FreeQueue();
}

// Runs from Shutdown and again from the destructor, where an already emptied queue leaves nothing
// to do. The filter points are separately allocated blocks, so they are freed before Clear drops
// the pointers to them.
void TacticalService::FreeQueue()
{
    CriticalSectionGuard guard(m_QueueLock);
    for (uint32_t i = 0; i < m_Queries.Size(); ++i)
        FreeFilterPoints(m_Queries[i]);
    m_Queries.Clear();
}

void TacticalService::Shutdown()
{
    FreeQueue();
}

// ---- requests ------------------------------------------------------------------------------

void TacticalService::SetFilter(ServiceQuery& query, const NavigateFilter* filter)
{
    // Dropping the flag is enough: RunQuery ignores the other filter fields without QF_FILTER.
    if (filter == nullptr)
    {
        query.flags &= ~uint32_t(QF_FILTER);
        return;
    }
    query.filterDirectionPtr = nullptr;
    query.filterActor = filter->actor;
    query.filterMethodFlags = filter->methodFlags;
    query.filterWaypointMask = filter->waypointMask;
    if (filter->direction != nullptr)
    {
        // The direction is copied by value because the caller's pointer may name a local, as in
        // ParseQuery.
        query.filterDirection = *filter->direction;
        query.hasDirection = true;
    }
    else
    {
        query.filterDirection = Vector3(0.0f, 0.0f, 0.0f);
        query.hasDirection = false;
    }
    query.flags |= QF_FILTER;
}

void TacticalService::Enqueue(const ServiceQuery& query)
{
    {
        CriticalSectionGuard guard(m_QueueLock);
        // The serial identifies a query for as long as it is queued. After 0xFFFFFFFE it wraps to
        // 0, so 0xFFFFFFFF is not handed out here.
        m_Serial = m_Serial == 0xFFFFFFFEu ? 0 : m_Serial + 1;
        m_Queries.PushBack(query);
        ServiceQuery& queued = m_Queries.Back();
        queued.serial = m_Serial;
        // The copy's direction pointer must name its own direction, never the caller's.
        queued.filterDirectionPtr = nullptr;
    }
    // The wake-up comes after the lock is released, so the worker does not wake just to block on
    // it. A request the worker makes during its own pass needs none: UpdateService looks through
    // the queue again before it ends.
    if (ServiceThread* thread =
            dynamic_cast<ServiceThread*>(GetComponentAt(m_Manager, COMPONENT_SERVICE_THREAD)))
    {
        if (!thread->IsThisThread())
            thread->WakeWorker();
    }
}

// Returns as soon as the query is queued; true says it was accepted, not that a point exists. The
// answer reaches the receiver's OnTarget with userId when DeliverResults runs, provided the
// receiver is still there.
bool TacticalService::RequestPointQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre,
                                        float minDistance, float maxDistance, float minRoot, float maxRoot,
                                        TacticalField* field, const NavigateFilter* filter)
{
    ServiceQuery q = NewQuery(field, receiver, userId, QUERY_OPTIMAL_POINT);
    q.centre = centre;
    q.minDistance = minDistance;
    q.maxDistance = maxDistance;
    q.minRoot = minRoot;
    q.maxRoot = maxRoot;
    SetFilter(q, filter);
    Enqueue(q);
    return true;
}

bool TacticalService::RequestRootPointQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre,
                                            float minDistance, float maxDistance, float minRoot, float maxRoot,
                                            TacticalField* field, const NavigateFilter* filter)
{
    ServiceQuery q = NewQuery(field, receiver, userId, QUERY_OPTIMAL_ROOT_POINT);
    q.centre = centre;
    q.minDistance = minDistance;
    q.maxDistance = maxDistance;
    q.minRoot = minRoot;
    q.maxRoot = maxRoot;
    SetFilter(q, filter);
    Enqueue(q);
    return true;
}

bool TacticalService::RequestFilteredRootQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre,
                                               float minDistance, float maxDistance, float minRoot, float maxRoot,
                                               TacticalField* field, const Vector3* points, int32_t count,
                                               uint32_t reserved, const NavigateFilter* filter)
{
    VESK_ASSERT_TEXT(count > 0, "numFilterPoints > 0");
    // Load applies the same MAX_FILTER_POINTS limit, so a larger count accepted here could be
    // saved but not loaded back.
    if (count <= 0 || points == nullptr || count > MAX_FILTER_POINTS)
        return false;
    ServiceQuery q = NewQuery(field, receiver, userId, QUERY_FILTERED_ROOT);
    q.centre = centre;
    q.minDistance = minDistance;
    q.maxDistance = maxDistance;
    q.minRoot = minRoot;
    q.maxRoot = maxRoot;
    q.reserved = reserved;
    // The caller's points are copied into a block that belongs to the queue from Enqueue on; it is
    // released on delivery, on Load or by FreeQueue.
    q.filterPoints = static_cast<Vector3*>(utility::AllocDynamic(sizeof(Vector3) * size_t(count)));
    if (q.filterPoints == nullptr)
        return false;
    std::copy(points, points + count, q.filterPoints);
    q.filterPointCount = count;
    SetFilter(q, filter);
    Enqueue(q);
    return true;
}

bool TacticalService::RequestStepQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre,
                                       float stepLength, TacticalField* field, const NavigateFilter* filter)
{
    ServiceQuery q = NewQuery(field, receiver, userId, QUERY_BEST_STEP);
    q.centre = centre;
    q.radius = stepLength;
    SetFilter(q, filter);
    Enqueue(q);
    return true;
}

bool TacticalService::RequestTargetQuery(ITargetReceiver* receiver, uint32_t userId, const Box3& box,
                                         TacticalField* field, const NavigateFilter* filter)
{
    ServiceQuery q = NewQuery(field, receiver, userId, QUERY_BEST_TARGET);
    q.region = box;
    SetFilter(q, filter);
    Enqueue(q);
    return true;
}

bool TacticalService::RequestTargetRadiusQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre,
                                               float radius, TacticalField* field, const NavigateFilter* filter)
{
    VESK_ASSERT_TEXT(radius > 1e-6f, "radius > V3D_EPSILON");
    if (!(radius > 1e-6f))
        return false;
    ServiceQuery q = NewQuery(field, receiver, userId, QUERY_BEST_TARGET_RADIUS);
    q.centre = centre;
    q.radius = radius;
    SetFilter(q, filter);
    Enqueue(q);
    return true;
}

bool TacticalService::RequestTextQuery(Actor* actor, uint32_t userId, const Vector3& centre, const char* text,
                                       char* error, uint32_t errorSize)
{
    ServiceQuery q;
    if (!ParseQuery(actor, centre, text, q, error, errorSize))
        return false;
    // The receiver is reached through Object here and in OnEvent, so the two pointers compare
    // equal when the actor goes away.
    q.receiver = static_cast<Object*>(actor);
    q.userId = userId;
    Enqueue(q);
    return true;
}

// ---- queue look-ups ------------------------------------------------------------------------

TacticalService::Result TacticalService::GetResult(ITargetReceiver* receiver)
{
    CriticalSectionGuard guard(m_QueueLock);
    // Searches from the back, so with several finished queries of one receiver the last in the
    // queue answers. The entry stays queued for DeliverResults. An empty result can mean that the
    // query is unfinished, that the receiver has none, or that nothing was found.
    for (uint32_t i = m_Queries.Size(); i-- > 0;)
    {
        const ServiceQuery& q = m_Queries[i];
        if (q.receiver == receiver && (q.flags & QF_DONE) != 0)
            return q.result;
    }
    return Result{};
}

uint32_t TacticalService::GetNumQueries()
{
    CriticalSectionGuard guard(m_QueueLock);
    return m_Queries.Size();
}

bool TacticalService::QueueUsesHeap()
{
    CriticalSectionGuard guard(m_QueueLock);
    return m_Queries.IsReserved();
}

uint32_t TacticalService::GetSerialCounter()
{
    CriticalSectionGuard guard(m_QueueLock);
    return m_Serial;
}

void TacticalService::SetSerialCounter(uint32_t serial)
{
    CriticalSectionGuard guard(m_QueueLock);
    m_Serial = serial;
}

bool TacticalService::GetQuery(uint32_t index, ServiceQuery& out)
{
    CriticalSectionGuard guard(m_QueueLock);
    if (index >= m_Queries.Size())
        return false;
    // The copy's filterPoints still names the queue's block, which is freed with the entry; the
    // caller must neither release it nor keep it.
    out = m_Queries[index];
    return true;
}

// ---- evaluation ----------------------------------------------------------------------------

TacticalService::Result TacticalService::RunQuery(const ServiceQuery& q, TacticalField* field)
{
    // The filter lives for this call and its direction points into q, so q must outlast the
    // search. A filter actor that is not an NPC is passed on as none. The field has to be
    // evaluated beforehand, as ExecuteQuery and QueryNow do.
    NavigateFilter filter;
    const NavigateFilter* f = nullptr;
    if ((q.flags & QF_FILTER) != 0)
    {
        filter.actor = q.filterActor != nullptr && q.filterActor->IsNpc() ? static_cast<Actor*>(q.filterActor)
                                                                          : nullptr;
        filter.methodFlags = q.filterMethodFlags;
        filter.direction = q.hasDirection ? &q.filterDirection : nullptr;
        filter.waypointMask = q.filterWaypointMask;
        f = &filter;
    }
    switch (q.kind)
    {
    case QUERY_OPTIMAL_POINT:
        return FindOptimalPoint(q.centre, q.minDistance, q.maxDistance, q.minRoot, q.maxRoot, field, f);
    case QUERY_OPTIMAL_ROOT_POINT:
        return FindOptimalRootPoint(q.centre, q.minDistance, q.maxDistance, q.minRoot, q.maxRoot, field, f);
    case QUERY_OPTIMAL_ROOT:
        return FindOptimalRoot(q.centre, q.minDistance, q.maxDistance, q.minRoot, q.maxRoot, field, f);
    case QUERY_BEST_TARGET:
        return FindBestTarget(q.region, field, f);
    case QUERY_BEST_TARGET_RADIUS:
        return FindBestTargetRadius(q.centre, q.radius, field, f);
    case QUERY_BEST_TARGET_BORDER:
        return FindBestTargetBorder(q.centre, q.radius, field, f);
    case QUERY_BEST_STEP:
        return FindBestPoint(q.centre, q.radius, field, f);
    case QUERY_FILTERED_ROOT:
        return FindFilteredRoot(q.centre, q.minDistance, q.maxDistance, q.minRoot, q.maxRoot, field,
                                q.filterPoints, q.filterPointCount, f);
    case QUERY_REACHABLE:
    {
        // Reachability asks the navigation service alone; field and filter play no part, and
        // without the service nothing is found.
        Result r;
        NavigateService* nav = dynamic_cast<NavigateService*>(GetComponentAt(m_Manager, NavigateService::ClassId));
        if (nav != nullptr)
            r.found = nav->GetReachablePoint(q.centre, (q.flags & QF_PROJECTED) != 0, r.point);
        return r;
    }
    default:
        // A kind no finder answers (a broken save, a hand-made query): nothing found. A warning,
        // not an assertion: an assertion ends the program, and a bad saved query is no reason to.
        LogWarning("WARNING: tactical service: query of unknown kind %d", q.kind);
        return Result{};
    }
}

TacticalService::Result TacticalService::ExecuteQuery(const ServiceQuery& q, TacticalField* field)
{
    if (q.receiver == nullptr)
        return Result{};
    // A field passed in counts as evaluated by the caller; with null the private m_Field is
    // locked, given the query's saved state and evaluated here.
    if (field != nullptr)
        return RunQuery(q, field);
    // The requester went away while the query waited: nobody to evaluate the field for.
    if (q.TacticalState.m_RequestActor == nullptr)
        return Result{};
    Result r;
    TacticalField::UnlockScope scope(&m_Field);
    m_Field.Lock(q.TacticalState.m_RequestActor, q.TacticalState.m_Region, q.TacticalState.m_Fields);
    m_Field.SetState(q.TacticalState);
    m_Field.Evaluate();
    r = RunQuery(q, &m_Field);
    // The found point is shifted by the random offset in x and z; its height is kept.
    if ((q.flags & QF_RANDOM) != 0 && r.found)
    {
        if (NavigateService* nav =
                dynamic_cast<NavigateService*>(GetComponentAt(m_Manager, NavigateService::ClassId)))
        {
            Vector3 offset;
            nav->GetRandomPointNearWayPoint(offset, r.point, q.randomRadius, nullptr);
            r.point.x += offset.x;
            r.point.z += offset.z;
        }
    }
    // Puts the default state back, so m_Field holds no request actor between queries, which
    // OnEvent relies on.
    m_Field.Unlock();
    return r;
}

uint32_t TacticalService::ServiceUpdate(Variant*)
{
    UpdateService();
    return ASYNC_NOT_FINISHED;
}

// Refreshes the three pointers that OnEvent may have cleared since the copy was taken. The caller
// must hold the actors' lock, or they could go stale again right after.
bool TacticalService::TakeQueuedActors(ServiceQuery& local)
{
    CriticalSectionGuard guard(m_QueueLock);
    for (uint32_t i = 0; i < m_Queries.Size(); ++i)
        if (m_Queries[i].serial == local.serial)
        {
            local.receiver = m_Queries[i].receiver;
            local.filterActor = m_Queries[i].filterActor;
            local.TacticalState.m_RequestActor = m_Queries[i].TacticalState.m_RequestActor;
            return true;
        }
    return false; // freed meanwhile: nobody waits for it
}

// Runs until no unfinished query is left. Nothing marks a query as taken while it is evaluated, so
// this must run on one thread at a time; two would take the same entry and share m_Field.
void TacticalService::UpdateService()
{
    std::vector<Vector3> points;
    m_QueueLock.Enter();
    while (!m_Queries.Empty())
    {
        // The search starts from the front again in each round, because the queue may have changed
        // while it was unlocked. An index equal to the size means that no unfinished query is
        // left.
        uint32_t index = m_Queries.Size();
        for (uint32_t i = 0; i < m_Queries.Size(); ++i)
            if ((m_Queries[i].flags & QF_DONE) == 0)
            {
                index = i;
                break;
            }
        if (index == m_Queries.Size())
            break;
        ServiceQuery local = m_Queries[index];
        // The filter points stay with the queued query, which the AI thread may free once it is
        // done: the pass works on a copy of its own.
        if (local.filterPoints != nullptr && local.filterPointCount > 0)
        {
            points.assign(local.filterPoints, local.filterPoints + local.filterPointCount);
            local.filterPoints = points.data();
        }
        // The queue lock has to go before the actors' lock is taken. TakeQueuedActors then takes
        // the queue lock with the actors already locked; holding the two the other way round here
        // could deadlock with a thread that uses that order.
        m_QueueLock.Leave();

        // The pass reads the requester and the filter's actor: the actors' lock keeps them alive
        // meanwhile. One removed since the copy was taken is cleared from the queued query by
        // then, so the copy takes them from it again once the lock is held.
        Result result;
        if (m_Manager != nullptr)
            m_Manager->LockActors(true);
        if (TakeQueuedActors(local))
            result = ExecuteQuery(local, nullptr);
        if (m_Manager != nullptr)
            m_Manager->LockActors(false);

        m_QueueLock.Enter();
        // Matched by serial, as the index may name another query by now. If FreeQueue removed the
        // entry meanwhile, the result is dropped. A query without a receiver is marked done too,
        // so that DeliverResults can clear it out.
        for (uint32_t i = 0; i < m_Queries.Size(); ++i)
            if (m_Queries[i].serial == local.serial)
            {
                m_Queries[i].flags |= QF_DONE;
                m_Queries[i].result = result;
            }
    }
    m_QueueLock.Leave();
}

void TacticalService::DeliverResults()
{
    BufArray<ServiceQuery, 8> done;
    {
        CriticalSectionGuard guard(m_QueueLock);
        // Walking backwards suits the swap removal: the entry moved into slot i was examined
        // earlier. With A done, B waiting and C done in the inline queue, C is taken first, then
        // A, and B moves to the front; the callbacks run C, then A.
        for (uint32_t i = m_Queries.Size(); i-- > 0;)
        {
            if ((m_Queries[i].flags & QF_DONE) == 0)
                continue;
            done.PushBack(m_Queries[i]);
            FreeFilterPoints(m_Queries[i]);
            // The queue's block has just been freed, so the copy must not keep pointing at it.
            done.Back().filterPoints = nullptr;
            done.Back().filterPointCount = 0;
            if (m_Queries.IsReserved())
                m_Queries.Erase(i);
            else
                m_Queries.EraseFast(i);
        }
    }
    // Called without the queue lock, so a receiver can put in its next request from OnTarget while
    // the worker goes on.
    for (uint32_t i = 0; i < done.Size(); ++i)
        if (done[i].receiver != nullptr)
            done[i].receiver->OnTarget(done[i].userId, &done[i].result);
}

bool TacticalService::OnEvent(int32_t kind, Variant first, Variant second)
{
    // Clears the departing object wherever a queued query names it, as receiver, filter actor or
    // requester. The entries themselves stay: an unfinished one gets an empty result when its
    // receiver or requester is gone, and delivery drops those without a receiver.
    if (kind == AI_EVENT_OBJECT_DESTROYED || kind == AI_EVENT_ACTOR_KILLED)
    {
        if (Object* o = ObjectOfEvent(first))
        {
            ITargetReceiver* receiver = static_cast<ITargetReceiver*>(o);
            CriticalSectionGuard guard(m_QueueLock);
            for (uint32_t i = 0; i < m_Queries.Size(); ++i)
            {
                ServiceQuery& q = m_Queries[i];
                if (q.receiver == receiver)
                    q.receiver = nullptr;
                if (q.filterActor == o)
                    q.filterActor = nullptr;
                if (q.TacticalState.m_RequestActor != nullptr &&
                    static_cast<Object*>(q.TacticalState.m_RequestActor) == o)
                    q.TacticalState.m_RequestActor = nullptr;
            }
        }
    }
    // The private field holds a request actor only while the service thread evaluates a query
    // on it (Unlock puts the default state back), and only that thread may touch it meanwhile:
    // the event is not passed on, which would write the field's state under the evaluation.
    (void)second;
    return true;
}

// ---- save ----------------------------------------------------------------------------------

namespace
{

// One query's items after its receiver and state, in both directions.
void SerializeQueryTail(utility::SerializerEx& pass, TacticalService::ServiceQuery& q)
{
    // One routine for both directions keeps the order of items the same for Save and Load; moving
    // a line changes the saved format.
    utility::ObjectItem actor{&q.filterActor};
    pass.Serialize(actor);
    pass.Serialize(q.filterMethodFlags);
    utility::RawRecord<16> direction = PackFlagged(q.hasDirection, q.filterDirection);
    pass.Serialize(direction);
    // The record is packed from the current values even when loading; Serialize then overwrites
    // it, and unpacking is skipped after a read error.
    if (pass.IsLoading() && !pass.HasError() && !UnpackFlagged(direction, q.hasDirection, q.filterDirection))
        pass.SetError("Bad direction record");
    pass.Serialize(q.filterWaypointMask);
    pass.Serialize(q.userId);
    pass.Serialize(q.flags);
    pass.Serialize(q.kind);
    pass.Serialize(q.centre);
    pass.Serialize(q.region);
    pass.Serialize(q.radius);
    pass.Serialize(q.minDistance);
    pass.Serialize(q.maxDistance);
    pass.Serialize(q.minRoot);
    pass.Serialize(q.maxRoot);
    pass.Serialize(q.randomRadius);
    utility::RawRecord<16> result = PackFlagged(q.result.found, q.result.point);
    pass.Serialize(result);
    if (pass.IsLoading() && !pass.HasError() && !UnpackFlagged(result, q.result.found, q.result.point))
        pass.SetError("Bad result record");
    pass.Serialize(q.serial);
}

} // namespace

bool TacticalService::Save(ISave* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(nullptr, stream, AI_DATA_VERSION, 0))
        return false;
    CriticalSectionGuard guard(m_QueueLock);
    int32_t count = int32_t(m_Queries.Size());
    pass.Save(count);
    for (uint32_t i = 0; i < m_Queries.Size() && !pass.HasError(); ++i)
    {
        ServiceQuery q = m_Queries[i];
        utility::TargetReceiverRef receiver{&q.receiver};
        pass.Save(receiver);
        if (!pass.HasError() && !TacticalField::SaveState(stream, q.TacticalState, m_Manager))
            pass.SetError("Tactical state save error");
        SerializeQueryTail(pass, q);
        pass.Save(q.filterPointCount);
        for (int32_t p = 0; p < q.filterPointCount && !pass.HasError(); ++p)
            pass.Save(q.filterPoints[p]);
        pass.Save(q.reserved);
    }
    return !pass.HasError();
}

bool TacticalService::Load(ILoad* stream)
{
    utility::SerializerEx pass(m_Manager);
    if (!pass.Begin(stream, nullptr, AI_DATA_VERSION, 0))
        return false;
    int32_t count = 0;
    pass.Load(count);
    if (!pass.HasError() && (count < 0 || count > MAX_SAVED_QUERIES))
        pass.SetError("Bad count of tactical queries");
    // The queries are gathered apart from m_Queries, so a failed load leaves the running queue
    // untouched.
    BufArray<ServiceQuery, 16> loaded;
    for (int32_t i = 0; i < count && !pass.HasError(); ++i)
    {
        ServiceQuery q;
        utility::TargetReceiverRef receiver{&q.receiver};
        pass.Load(receiver);
        if (!pass.HasError() && !TacticalField::LoadState(stream, q.TacticalState, m_Manager))
            pass.SetError("Tactical state load error");
        SerializeQueryTail(pass, q);
        int32_t points = 0;
        pass.Load(points);
        if (!pass.HasError() && (points < 0 || points > MAX_FILTER_POINTS))
            pass.SetError("Bad count of filter points");
        if (!pass.HasError() && points > 0)
        {
            q.filterPoints = static_cast<Vector3*>(utility::AllocDynamic(sizeof(Vector3) * size_t(points)));
            if (q.filterPoints == nullptr)
                pass.SetError("Memory error");
            else
                q.filterPointCount = points;
            for (int32_t p = 0; p < q.filterPointCount && !pass.HasError(); ++p)
                pass.Load(q.filterPoints[p]);
        }
        pass.Load(q.reserved);
        q.filterDirectionPtr = nullptr;
        // Pushed even after an error: this way the clean-up below also finds the points of the
        // query that failed halfway.
        loaded.PushBack(q);
    }
    if (pass.HasError())
    {
        for (uint32_t i = 0; i < loaded.Size(); ++i)
            FreeFilterPoints(loaded[i]);
        return false;
    }
    CriticalSectionGuard guard(m_QueueLock);
    for (uint32_t i = 0; i < m_Queries.Size(); ++i)
        FreeFilterPoints(m_Queries[i]);
    m_Queries.Clear();
    for (uint32_t i = 0; i < loaded.Size(); ++i)
    {
        // The points now belong to the queue, so they are not freed along with the local array.
        // Queries saved as done keep QF_DONE and are delivered without a new evaluation.
        m_Queries.PushBack(loaded[i]);
        // The next serial must not repeat one of the loaded queries', or a result would land in
        // the wrong query.
        m_Serial = std::max(m_Serial, loaded[i].serial);
    }
    return true;
}

} // namespace Vesk::kavrel::ai
