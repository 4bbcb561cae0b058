// The fire position analyzer (component 8): owns the fire point classes read from the
// "FirePoint" blocks of the anchor configuration, keeps for the fire points near the players a
// target record per player (refreshed on the service thread), answers searches for fire points
// that suit a target, and queues the guards' questions for their best fire point.
#pragma once

#include <atomic>

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/navigation/AI_FirePoint.h"
#include "AI/manager/AI_Object.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufArray.h"
#include "Core/BufString.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
class VScriptBlock;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Object;

// The answer to a tactical question: whether a point was found, and the point (the layout of
// the tactical service's result).
struct FirePointQueryResult
{
    bool found = false;
    Vector3 point{0.0f, 0.0f, 0.0f};
};

class FirePositionAnalyzer : public IComponent, public ITargetReceiver
{
public:
    static constexpr uint32_t ClassId = COMPONENT_FIRE_POSITION_ANALYZER;
    static constexpr uint32_t ANCHOR_MANAGER_ID = COMPONENT_ANCHOR_MANAGER;
    static constexpr float SCAN_INTERVAL = 0.5f;
    static constexpr float UPDATE_INTERVAL = 0.01f;
    static constexpr uint32_t MAX_ACTIVE_INLINE = 256;
    static constexpr uint32_t MAX_QUERIES_INLINE = 32;

    // The flag word of FindFirePositions.
    enum : uint32_t
    {
        FIND_USABLE = 0x1,       // records with 0x2, including those recorded by this call
        FIND_REMEMBERED = 0x2,   // records with 0x1
        FIND_FREE = 0x4,         // pass over bound or bind-protected fire points
        FIND_FIRE = 0x8,         // only CheckTarget 0
        FIND_COVER = 0x10,       // only CheckTarget 0 or 1
        FIND_MACHINE_GUN = 0x20, // only classes with "MachineGun"
        FIND_PISTOL = 0x40,      // only classes with "Pistol"
    };
    // The flags of a queued query.
    enum : uint32_t
    {
        QUERY_WAITING = 0x1,
        QUERY_READY = 0x2,
        QUERY_SERVICE = 0x4,
        QUERY_STRICT = 0x8,
    };

    struct FindBestFirePointQuery
    {
        Actor* actor = nullptr;
        Object* target = nullptr;
        uint32_t value = 0;
        FirePointQueryResult result;
        uint32_t id = 0;
        uint32_t flags = 0;
    };

    explicit FirePositionAnalyzer(Manager* manager);
    ~FirePositionAnalyzer() override;

    // ---- IComponent ----
    uint32_t GetClassId() const override { return ClassId; }
    // Loads "scripts:anchors.veskvs" and its root block.
    bool Initialize() override;
    void Shutdown() override;
    // One query step (the best fire point queries).
    void UpdateAsync() override;
    const char* GetName() const override { return "fire position analyzer"; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    bool LoadConfig(const VScriptBlock* block) override;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void CompactMemory(int32_t level) override;
    // The service thread's refresh of the target records and its scan round the players.
    uint32_t ServiceUpdate(utility::Variant* result) override;

    // ---- ITargetReceiver ----
    void OnTarget(uint32_t value, const void* result) override;
    int32_t GetReceiverType() override { return TR_CLASS_ANALYZER; }

    // ---- fire point classes ----
    IFirePoint* FindFirePointClass(uint32_t classId) const;
    void DestroyConfig();
    uint32_t GetNumFirePointClasses() const { return uint32_t(m_NumFirePointClasses); }
    IFirePoint* GetFirePointClass(uint32_t index) const
    {
        return index < uint32_t(m_NumFirePointClasses) ? m_FirePointClasses[index] : nullptr;
    }

    // ---- fire points and targets ----
    int32_t CheckFirePoint(FirePoint* pnt, Object* target);
    void UpdateFirePoint(FirePoint* pnt, Object* target);
    // The fire points (waypoints with flag 0x8) in the box that suit the target, by the flag
    // word; at most `capacity` written.
    int32_t FindFirePositions(const Box3& box, Object* target, FirePoint** pnts, int32_t capacity, uint32_t flags);

    // ---- best fire point queries ----
    void AddQuery(Actor* actor, uint32_t value, Object* target);
    bool RequestBestFirePoint(Actor* actor, Object* target, uint32_t flags, uint32_t id);
    bool ProcessQuery(FindBestFirePointQuery& query);

    // ---- state, for callers and tests ----
    uint32_t GetNumActiveFirePoints() const { return m_ActiveFirePoints.Size(); }
    FirePoint* GetActiveFirePoint(uint32_t index) const { return m_ActiveFirePoints[index]; }
    uint32_t GetNumQueries() const { return m_Queries.Size(); }
    const FindBestFirePointQuery& GetQuery(uint32_t index) const { return m_Queries[index]; }
    int32_t GetNumSearches() const { return m_NumSearches.load(std::memory_order_relaxed); }
    uint32_t GetLastQueryId() const { return uint32_t(m_LastQueryId); }
    CriticalSection& GetLock() { return m_Lock; }

private:
    // One pass of the service thread, under the analyzer's lock: the records of the active fire points
    // refreshed, and the scan round the players.
    void ServicePass(Manager* manager);
    // Whether the fire point is listed as active (under the critical section).
    bool IsActive(const FirePoint* pnt) const;
    void RemoveActive(uint32_t index);
    void FreeAllRecords();

    IFirePoint** m_FirePointClasses = nullptr;
    int32_t m_NumFirePointClasses = 0;
    BufArray<FirePoint*, 256> m_ActiveFirePoints;
    utility::LimitedTimer m_ScanTimer;
    // This frame's searches: counted on the AI thread, read by the service thread's pass.
    std::atomic<int32_t> m_NumSearches{0};
    BufArray<FindBestFirePointQuery, 32> m_Queries;
    mutable CriticalSection m_Lock;
    utility::LimitedTimer m_UpdateTimer;
    int32_t m_LastQueryId = 0;
    // Whether the service thread has said that it keeps records near a player.
    bool m_RefreshLogged = false;
    // Set by Shutdown (under the critical section): the service thread's work stops.
    bool m_Closed = false;
    int32_t m_LastScanCount = 0;
    // Updates under way (Compact waits them out).
    std::atomic<int32_t> m_InUse{0};
};

} // namespace Vesk::kavrel::ai
