// The trace service of the terrain world: one instance per thread slot. It answers ray and volume
// queries against the world's rooms, portals, quad tree, landscape and vegetation, and keeps the
// traces other threads queue for the cull thread.
//
// The queries themselves come with the trace service; until then every slot answers as the
// interface does ("not yet": nothing hit, no move blocked, queued traces refused).
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CriticalSection.h"
#include "Math/Vector3.h"
#include "World/ITraceCollision.h"

namespace Vesk
{

class TerrainWorld;
class VisibleArea;
struct VisPortal;

inline constexpr int32_t THREAD_NUM_SUPPORTED = 4;
inline constexpr int32_t MAX_TRACE_REQUESTS = 128;
inline constexpr int32_t MAX_TRACE_ROOMS = 48;
inline constexpr int32_t MAX_TRACE_CANDIDATES = 256;
inline constexpr int32_t MAX_AREA_SCRATCH = 256;
inline constexpr int32_t MAX_NEAR_ROOMS = 8;

// A ray queued for the cull thread, answered in place.
struct TraceRequest
{
    TraceRequest* Next = nullptr;
    Vector3 Start{0.0f, 0.0f, 0.0f}; // the hit point once served
    Vector3 Direction{0.0f, 0.0f, 0.0f}; // the hit normal once served
    float Length = 0.0f;
    int32_t Mask = 0;
    uint16_t Options = 0;
    TWorldModel* HitObject = nullptr;
    uint32_t HitFlags = 0;
    int32_t Part = 0;
    const void* Surface = nullptr;
    INode* HitNode = nullptr;
    uint8_t Hit = 0;
    std::atomic<uint8_t> Done{0}; // written last
};

// A candidate of a ray: what it is, the object and its squared distance from the ray's start.
struct TraceCandidate
{
    uint32_t Kind = 0;
    void* Object = nullptr;
    float DistanceSq = 0.0f;
};

class TWorldTraceCollision : public ITraceCollision
{
public:
    TWorldTraceCollision();
    ~TWorldTraceCollision() override;
    TWorldTraceCollision(const TWorldTraceCollision&) = delete;
    TWorldTraceCollision& operator=(const TWorldTraceCollision&) = delete;

    // Set by the world right after it has made its four instances.
    void SetWorld(TerrainWorld* world, int32_t threadSlot)
    {
        m_World = world;
        m_ThreadId = threadSlot;
    }
    TerrainWorld* GetWorld() const { return m_World; }
    int32_t GetThreadSlot() const { return m_ThreadId; }

    // Answers every trace queued for this instance (the cull thread's, after each collect); the
    // number served.
    int32_t ProcessRequests();
    int32_t GetNumFreeRequests() const { return m_NumFreeRequests; }

private:
    TraceRequest* AllocRequest();
    void FreeRequest(TraceRequest* request);

    TraceRequest m_Requests[MAX_TRACE_REQUESTS];
    TraceRequest* m_FreeRequests[MAX_TRACE_REQUESTS];
    int32_t m_NumFreeRequests = 0;
    std::atomic<TraceRequest*> m_PendingRequests{nullptr};
    CriticalSection m_RequestLock;
    TerrainWorld* m_World = nullptr;
    void* m_AreaScratch[MAX_AREA_SCRATCH] = {};
    VisibleArea* m_TraceRooms[MAX_TRACE_ROOMS] = {};
    int32_t m_NumTraceRooms = 0;
    TraceCandidate m_Candidates[MAX_TRACE_CANDIDATES];
    int32_t m_NumCandidates = 0;
    VisibleArea* m_NearVisAreas[16] = {};
    int32_t m_NumNearVisArea = 0;
    int32_t m_NumTouched = 0;
    int32_t m_ThreadId = 0;
};

} // namespace Vesk
