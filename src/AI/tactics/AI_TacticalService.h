// The tactical service (component 23): answers tactical position questions (where to take
// cover, where to step, which point of a set to go to). A requester copies its tactical field's
// state into a ServiceQuery and queues it; the AI service thread evaluates the queued queries on
// the service's own private field and the AI thread hands each finished result to the
// requester's ITargetReceiver. The geometric finders behind every query kind are public: tasks
// call them directly on the AI thread with the shared field locked. A query may also be stated
// as one line of text (ParseQuery).
#pragma once

#include <cstdint>

#include "AI/actors/AI_ActorServices.h"
#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/perception/AI_ConferenceStandPoints.h"
#include "AI/tactics/AI_TacticalField.h"
#include "Core/BufArray.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk::kavrel::ai
{

class Actor;
class Object;
class ITargetReceiver;
struct RootPoint;

class TacticalService : public IComponent, public IActorTactics, public IConferenceStandPoints
{
public:
    static constexpr uint32_t ClassId = COMPONENT_TACTICAL_SERVICE;
    static constexpr int32_t SIN_COS_TABLES = 16;
    static constexpr int32_t SIN_COS_ENTRIES = 128;
    // Candidate capacities of the finders.
    static constexpr int32_t MAX_AREA_POINTS = 512; // box and ring finders
    static constexpr int32_t MAX_ROOT_POINTS = 256; // root finders
    static constexpr int32_t MAX_STEP_POINTS = 128; // per set of the best step
    // The largest queue and filter-point list a saved game may hold: larger counts fail the load.
    static constexpr int32_t MAX_SAVED_QUERIES = 4096;
    static constexpr int32_t MAX_FILTER_POINTS = 4096;
    // The buffer of the query text parser.
    static constexpr uint32_t PARSE_BUFFER_SIZE = 1024;

    // The answer to a tactical question (IActorTactics::Result); point is valid only when found.
    using Result = IActorTactics::Result;

    // Which candidates count: standability and ways are tested for actor with methodFlags (the
    // usual set 61 without a filter); direction is read by the best step only; a root entry's
    // waypoint needs every bit of waypointMask (0 accepts all).
    struct NavigateFilter
    {
        Actor* actor = nullptr;
        uint32_t methodFlags = 61;
        const Vector3* direction = nullptr;
        uint32_t waypointMask = 0;
    };

    enum QueryKind : int32_t
    {
        QUERY_NONE = -1,
        QUERY_OPTIMAL_POINT = 0,
        QUERY_OPTIMAL_ROOT_POINT = 1,
        QUERY_OPTIMAL_ROOT = 2,
        QUERY_BEST_TARGET = 3,
        QUERY_BEST_TARGET_RADIUS = 4,
        QUERY_BEST_TARGET_BORDER = 5,
        QUERY_BEST_STEP = 6,
        QUERY_FILTERED_ROOT = 7,
        QUERY_REACHABLE = 8,
    };

    enum QueryFlags : uint32_t
    {
        QF_FILTER = 1,    // a filter is attached
        QF_DONE = 2,      // evaluated: result is valid
        QF_RANDOM = 4,    // the found point gets a random offset of randomRadius
        QF_PROJECTED = 8, // the projected variant of the reachable kind
    };

    // One queued question. Plain data: the queue moves it by copy; filterPoints belongs to the
    // query and is freed when the query leaves the queue.
    struct ServiceQuery
    {
        ITargetReceiver* receiver = nullptr;
        TacticalField::State TacticalState;
        Object* filterActor = nullptr;
        uint32_t filterMethodFlags = 0;
        Vector3* filterDirectionPtr = nullptr;
        uint32_t filterWaypointMask = 0xFFFFFFFFu;
        bool hasDirection = false;
        Vector3 filterDirection{0.0f, 0.0f, 0.0f};
        uint32_t userId = 0;
        uint32_t flags = 0;
        int32_t kind = QUERY_NONE;
        Vector3 centre{0.0f, 0.0f, 0.0f};
        Box3 region{};
        float radius = 0.0f;
        float minDistance = 0.0f;
        float maxDistance = 0.0f;
        float minRoot = 0.0f;
        float maxRoot = 0.0f;
        float randomRadius = 0.0f;
        Result result;
        uint32_t serial = 0;
        Vector3* filterPoints = nullptr;
        int32_t filterPointCount = 0;
        uint32_t reserved = 0;
    };

    // One waypoint reached by the root search, with the entry it was reached from.
    struct RootEntry
    {
        const Vector3* position = nullptr;
        RootEntry* parent = nullptr;
        float rootDistance = 0.0f;
        float value = 0.0f;
        float cost = 0.0f;
        uint32_t excluded = 0;
    };

    explicit TacticalService(Manager* manager);
    ~TacticalService() override;
    TacticalService(const TacticalService&) = delete;
    TacticalService& operator=(const TacticalService&) = delete;

    // ---- IComponent ----
    uint32_t GetClassId() const override { return ClassId; }
    const char* GetName() const override { return "tactical service"; }
    bool Initialize() override { return true; }
    // Frees every queued query.
    void Shutdown() override;
    // Hands finished results to their receivers, newest first (AI thread).
    void UpdateAsync() override { DeliverResults(); }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Kinds 0 and 1 name an AI object going away: its queries lose it as receiver, filter actor
    // and request actor.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    // The service thread's share: evaluates the queued queries.
    uint32_t ServiceUpdate(utility::Variant* result) override;

    // ---- requests (each copies the field's current state; true when queued) ----
    bool RequestPointQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre, float minDistance,
                           float maxDistance, float minRoot, float maxRoot, TacticalField* field,
                           const NavigateFilter* filter);
    bool RequestRootPointQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre,
                               float minDistance, float maxDistance, float minRoot, float maxRoot,
                               TacticalField* field, const NavigateFilter* filter);
    bool RequestFilteredRootQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre,
                                  float minDistance, float maxDistance, float minRoot, float maxRoot,
                                  TacticalField* field, const Vector3* points, int32_t count, uint32_t reserved,
                                  const NavigateFilter* filter);
    bool RequestStepQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre, float stepLength,
                          TacticalField* field, const NavigateFilter* filter);
    bool RequestTargetQuery(ITargetReceiver* receiver, uint32_t userId, const Box3& box, TacticalField* field,
                            const NavigateFilter* filter);
    bool RequestTargetRadiusQuery(ITargetReceiver* receiver, uint32_t userId, const Vector3& centre, float radius,
                                  TacticalField* field, const NavigateFilter* filter);
    // Parses the text for the actor (Part of the query language) and queues it; the actor is
    // the receiver. False, with the reason in error when given, when the text does not parse.
    bool RequestTextQuery(Actor* actor, uint32_t userId, const Vector3& centre, const char* text,
                          char* error = nullptr, uint32_t errorSize = 0);

    static void SetFilter(ServiceQuery& query, const NavigateFilter* filter);
    // Gives the query the next serial and appends it; wakes the service thread. Not on the
    // service thread.
    void Enqueue(const ServiceQuery& query);
    // The newest finished result of the receiver's queries, else not found.
    Result GetResult(ITargetReceiver* receiver) final;
    // A point for a conference member round the meeting point (the conference analyzer's
    // question), on the shared tactical field.
    bool FindStandPoint(Actor* member, const Vector3& meeting, float radius, Vector3* out) final;
    // Runs the finder of the query's kind on a locked field.
    Result RunQuery(const ServiceQuery& query, TacticalField* field);
    // Not found without a receiver. With a field: RunQuery on it. Without: on the private field,
    // set up from the query's state (the service thread's case); a query whose request actor is
    // gone is skipped.
    Result ExecuteQuery(const ServiceQuery& query, TacticalField* field);
    // One pass of the service thread over the queue.
    void UpdateService();
    // Takes the queued query's receiver and actors into its copy again (under the actors' lock,
    // before the copy is evaluated); false when the query is no longer queued.
    bool TakeQueuedActors(ServiceQuery& local);
    // Collects the finished queries and calls their receivers, newest first (AI thread).
    void DeliverResults();

    uint32_t GetNumQueries();
    bool QueueUsesHeap();
    uint32_t GetSerialCounter();
    void SetSerialCounter(uint32_t serial);
    // A copy of queued query i (filterPoints shared with the queue), for tests and the overlay.
    bool GetQuery(uint32_t index, ServiceQuery& out);
    TacticalField& GetPrivateField() { return m_Field; }

    // ---- query language ----
    // Turns the text into a query for the requester (an NPC actor) around the centre, with a
    // copy of the requester's field state configured by the text. False, with the reason in
    // error when given: a text that does not split, an unknown kind or field, an argument
    // without its parameter, a radius or range that is 0 or less where the kind needs it.
    bool ParseQuery(Object* requester, const Vector3& centre, const char* text, ServiceQuery& query,
                    char* error = nullptr, uint32_t errorSize = 0);
    // Parses and answers at once on the requester's shared field (no random offset).
    Result QueryNow(Actor* requester, const Vector3& centre, const char* text, char* error = nullptr,
                    uint32_t errorSize = 0);
    // The kind of a keyword, QUERY_NONE when it names none.
    static int32_t QueryKindFromName(const char* text);
    static const char* QueryKindName(int32_t kind);

    // ---- candidate generators (each returns the number of points written, at most max) ----
    int32_t BuildRingPoints(Vector3* out, int32_t max, const Vector3& centre, float radius, float ringStep,
                            const NavigateFilter* filter);
    int32_t BuildRadiusPoints(Vector3* out, int32_t max, const Vector3& centre, float radius,
                              const NavigateFilter* filter);
    int32_t BuildBorderPoints(Vector3* out, int32_t max, const Vector3& centre, float radius,
                              const NavigateFilter* filter);
    int32_t BuildBoxPoints(Vector3* out, int32_t max, const Box3& box, const NavigateFilter* filter);
    int32_t BuildStepPoints(Vector3* out, int32_t max, const Vector3& origin, float stepLength,
                            const NavigateFilter* filter);
    int32_t BuildDirectionPoints(Vector3* out, int32_t max, const Vector3& origin, const Vector3& direction,
                                 float stepLength, const NavigateFilter* filter);
    int32_t BuildRootRangePoints(Vector3* out, float* weights, int32_t max, const Vector3& centre,
                                 float minDistance, float maxDistance, float minRoot, float maxRoot,
                                 const NavigateFilter* filter);
    int32_t BuildRootTree(RootEntry* out, int32_t max, const Vector3& centre, float minDistance, float maxDistance,
                          float minRoot, float maxRoot, const NavigateFilter* filter);

    // ---- selectors ----
    static float GetStepLength(int32_t count, float length);
    static const Vector3* SelectWeightedPoint(const Vector3* begin, const Vector3* end, const float* weights,
                                              TacticalField* field);
    Result SelectBestPoint(const Vector3* candidates, int32_t count, const Vector3& origin, float length,
                           TacticalField* field, const NavigateFilter* filter);

    // ---- finders, one per query kind (the field locked by the caller) ----
    Result FindOptimalPoint(const Vector3& centre, float minDistance, float maxDistance, float minRoot,
                            float maxRoot, TacticalField* field, const NavigateFilter* filter);
    Result FindOptimalRootPoint(const Vector3& centre, float minDistance, float maxDistance, float minRoot,
                                float maxRoot, TacticalField* field, const NavigateFilter* filter);
    Result FindOptimalRoot(const Vector3& centre, float minDistance, float maxDistance, float minRoot,
                           float maxRoot, TacticalField* field, const NavigateFilter* filter);
    Result FindBestTarget(const Box3& box, TacticalField* field, const NavigateFilter* filter);
    Result FindBestTargetRadius(const Vector3& centre, float radius, TacticalField* field,
                                const NavigateFilter* filter);
    Result FindBestTargetBorder(const Vector3& centre, float radius, TacticalField* field,
                                const NavigateFilter* filter);
    Result FindBestPoint(const Vector3& centre, float stepLength, TacticalField* field,
                         const NavigateFilter* filter);
    Result FindFilteredRoot(const Vector3& centre, float minDistance, float maxDistance, float minRoot,
                            float maxRoot, TacticalField* field, const Vector3* filterPoints,
                            int32_t filterPointCount, const NavigateFilter* filter);

    // The distance across the ground when the heights differ by less than 30, else in space.
    static float TolerantDistance(const Vector3& a, const Vector3& b);

    // The table entries of step index t (0..15): sin and cos of k * (t + 1) * 0.1.
    const float* GetSinTable(int32_t t) const { return m_Sin[t]; }
    const float* GetCosTable(int32_t t) const { return m_Cos[t]; }

private:
    // Root entries' costs and the choice among them (kinds 1, 2 and 7).
    Result ChooseRoot(RootEntry* entries, int32_t count, const Vector3& centre, float minDistance, float minRoot,
                      bool meanCost, TacticalField* field);
    void FreeQueue();

    BufArray<ServiceQuery, 16> m_Queries;
    CriticalSection m_QueueLock;
    float m_Sin[SIN_COS_TABLES][SIN_COS_ENTRIES];
    float m_Cos[SIN_COS_TABLES][SIN_COS_ENTRIES];
    uint32_t m_Serial = 0;
    TacticalField m_Field;
};

} // namespace Vesk::kavrel::ai
