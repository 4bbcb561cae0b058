// Fire points: places from which a guard shoots from cover. A fire point (FirePoint) is placed in
// the level with a waypoint, a local frame and a fire point class, and keeps up to four target
// records that the fire position analyzer fills. A class (IFirePoint, made as a BaseFirePoint or
// a ComplexFirePoint) holds what the fire points of one kind share: trace offsets, the firing
// sector and distances, animation names, the NPC policies of each state, the state durations and
// an optional logic; it moves a guard who uses the fire point between cover, fire and exit (and,
// for the complex class, look and defensive fire), and judges whether a fire point suits a target.
// The waypoint networks hold the level's fire points (made and kept through INetworkFirePoints);
// the tactics and the tasks use them, and the code is the tactics' (AI/tactics/AI_FirePoint.cpp,
// AI_FirePointClass.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "AI/manager/AI_Anchor.h"
#include "AI/manager/AI_IFirePoint.h"
#include "AI/logic/AI_Logic.h"
#include "AI/foundation/AI_SerializerEx.h"
#include "AI/foundation/AI_Timer.h"
#include "Core/BufString.h"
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
class Door;
class IManager;
class Manager;
class Object;
class StateRegCache;
class FirePoint;

// What a fire point knows of one target.
struct TargetData
{
    enum : uint32_t
    {
        F_REMEMBERED = 0x1, // the target was seen near here, or covers him while out of sight
        F_CAN_USE = 0x2,    // the fire point can be used against the target now
        F_AT_DOOR = 0x4,    // the fire point lies at a door of the target's room
        F_TRACKED = 0x8,    // a worker follows the target from here for a while
        F_VERDICT = 0x7,
    };

    Object* Target = nullptr;
    int32_t TargetRoom = -1;
    int32_t FirePointRoom = -1;
    Vector3 TargetPosition{0.0f, 0.0f, 0.0f};
    utility::Timer RecordTimer;
    Door* pDoor = nullptr;
    uint32_t Flags = 0;
    utility::LimitedTimer TrackTimer;

    // A new record in the AI dynamic memory (timers stopped, track limit -1), or null.
    static TargetData* New();
    static void Delete(TargetData* data);
};

// The answers of the target checks.
enum FirePointCheck : int32_t
{
    FP_CHECK_FIRE = 0,   // covers the guard, and he can shoot the target from it
    FP_CHECK_COVER = 1,  // covers him, the target is out of his line but still where he was
    FP_CHECK_MEMORY = 2, // the target was seen from here recently, or is near where he was seen
    FP_CHECK_NONE = 3,   // does not suit the target
};

// The plain class: cover and fire, alternating or chosen by a logic.
class BaseFirePoint : public IFirePoint
{
public:
    enum : uint32_t
    {
        F_WALL_FIRE_POINT = 0x1,
        F_MACHINE_GUN = 0x2,
        F_PISTOL = 0x4,
        F_SYMMETRY = 0x100,
        F_MANUAL_RELOAD = 0x200,
        F_VIRTUAL_RELOAD = 0x400,
    };
    enum State : int32_t
    {
        STATE_COVER = 0,
        STATE_FIRE = 1,
        STATE_EXIT = 2,
        STATE_LOOK = 3,
        STATE_DEFFENSIVE_FIRE = 4,
    };

    // The run-time record of the guard who uses a fire point.
    class DynamicData : public IDynamicAnchorData
    {
    public:
        static constexpr uint32_t KIND = 1;

        DynamicData() = default;
        ~DynamicData() override = default;
        // One pass of version 0x1000, stream mask 0: state, state timer, duration, logic timer.
        virtual bool Save(ISave* stream, IManager* manager) const;
        virtual bool Load(ILoad* stream, IManager* manager);
        uint32_t GetKind() const override { return KIND; }

        // A record of the kind (in the AI dynamic memory); any other kind is the assertion
        // "FALSE" and null.
        static DynamicData* New(uint32_t kind);
        // Gives a record made by New back.
        static void Delete(IDynamicAnchorData* data);
        static void* operator new(size_t size);
        static void operator delete(void* block);

        int32_t m_State = STATE_COVER;
        utility::Timer m_StateTimer;
        float m_StateDuration = 1.0f;
        utility::Timer m_LogicTimer;
    };

    // The four policies of a state: stand, body, fire, body pitch.
    struct Policies
    {
        uint32_t Stand;
        uint32_t Body;
        uint32_t Fire;
        uint32_t BodyPitch;
    };
    // A state's duration: interval + noise x a uniform draw in [0, 1].
    struct Duration
    {
        float Interval;
        float Noise;
    };

    explicit BaseFirePoint(uint32_t classId);
    ~BaseFirePoint() override;

    // ---- the anchor operations ----
    int32_t Setup(BaseAnchor* pnt, Actor* actor) override;
    bool Execute(BaseAnchor*, Actor*, float) override { return true; }
    bool Notify(BaseAnchor* pnt, Actor* actor, float value) override;
    bool Stop(BaseAnchor* pnt, Actor* actor) override;
    bool Fail(BaseAnchor*, Actor*) override { return true; }
    bool OnDie(BaseAnchor*, Actor*) override { return true; }
    const char* GetStateName(const BaseAnchor* pnt) const override;
    IDynamicAnchorData* CreateDynamicData(BaseAnchor* ba) override;

    // ---- the fire point class operations ----
    int32_t CheckTarget(const BaseAnchor* pnt, Object* target) const override;
    bool LoadConfig(const VScriptBlock* block) override;
    int32_t CheckGeometry(const BaseAnchor* pnt, Object* target) const override;
    int32_t CheckMemory(const BaseAnchor* pnt, Object* target) const override;
    virtual bool IsTargetTracked(const BaseAnchor* pnt, Object* target) const;
    virtual void ApplyState(int32_t state, BaseAnchor* pnt, Actor* actor, float value, DynamicData* dd);
    virtual int32_t ChooseState(int32_t state, BaseAnchor* pnt, Actor* actor, float value, DynamicData* dd);

    // A new run-time record (what CreateDynamicData makes).
    DynamicData* NewDynamicData(BaseAnchor* ba) { return static_cast<DynamicData*>(CreateDynamicData(ba)); }

    // The hide and fire trace points of a fire point: position + h x side + v x up + f x forward.
    void GetTracePoints(const BaseAnchor* pnt, Vector3& hide, Vector3& fire) const;
    // Whether a point lies in the fire point's firing sector.
    bool IsInSector(const BaseAnchor* pnt, const Vector3& point) const;

    uint32_t GetFlags() const { return m_Flags; }
    bool IsMachineGun() const { return (m_Flags & F_MACHINE_GUN) != 0; }
    bool IsPistol() const { return (m_Flags & F_PISTOL) != 0; }
    const Vector3& GetTraceHideOffset() const { return m_TraceHideOffset; }
    const Vector3& GetTraceFireOffset() const { return m_TraceFireOffset; }
    float GetFireSector() const { return m_FireSector; }
    float GetFireDistance() const { return m_FireDistance; }
    float GetFireDistanceZone() const { return m_FireDistanceZone; }
    float GetMinFireDistance() const { return m_MinFireDistance; }
    float GetDirectionDifferent() const { return m_DirectionDifferent; }
    float GetFireInterval() const { return m_FireInterval; }
    float GetLogicInterval() const { return m_LogicInterval; }
    const Policies& GetHidePolicies() const { return m_HidePolicies; }
    const Policies& GetFirePolicies() const { return m_FirePolicies; }
    const Duration& GetFireDuration() const { return m_FireDuration; }
    const Duration& GetHideDuration() const { return m_HideDuration; }
    const char* GetHideAnimationName() const { return m_HideAnimationName.Get(); }
    const char* GetFireAnimationName() const { return m_FireAnimationName.Get(); }
    const char* GetCustomFireAnimation() const { return m_CustomFireAnimation.Get(); }
    const char* GetLogicFileName() const { return m_LogicFileName.Get(); }
    logic::ILogic* GetLogic() const { return m_Logic; }
    StateRegCache* GetStateCache() const { return m_StateCache; }
    // The name of a state of the class's kind ("" past them).
    const char* GetStateText(int32_t state) const;

protected:
    // The class of a kind registers its states in its kind's cache.
    BaseFirePoint(uint32_t classId, StateRegCache* stateCache);
    // Reads the four policies of a state from their keys (names: stand, body, fire, body pitch).
    static void ReadPolicies(const VScriptBlock* block, const char* const keys[4], Policies& policies);
    static void ReadDuration(const VScriptBlock* block, const char* intervalKey, const char* noiseKey,
                             Duration& duration);
    // Sets the four policies on the actor's NPC, stand first.
    static void SetPolicies(Actor* actor, const Policies& policies);
    // interval + noise x rand() / 32767.
    static float Draw(const Duration& duration);

    Vector3 m_TraceHideOffset{0.0f, 15.0f, 0.0f};
    Vector3 m_TraceFireOffset{0.0f, 15.0f, 0.0f};
    float m_FireSector;
    float m_FireDistance = 250.0f;
    float m_FireDistanceZone = 50.0f;
    float m_MinFireDistance = 5.0f;
    float m_DirectionDifferent = 0.0f;
    uint32_t m_Flags = 0;
    BufString<32, 0> m_HideAnimationName;
    BufString<32, 0> m_FireAnimationName;
    BufString<32, 0> m_CustomFireAnimation;
    Policies m_HidePolicies;
    Policies m_FirePolicies;
    float m_FireInterval = 4.0f;
    Duration m_FireDuration{3.0f, 1.0f};
    Duration m_HideDuration{3.0f, 1.0f};
    float m_LogicInterval = 0.1f;
    BufString<32, 0> m_LogicFileName;
    StateRegCache* m_StateCache = nullptr;
    logic::ILogic* m_Logic = nullptr;

private:
    // The placement test of a placed fire point (range and sector, before the traces) and its
    // hide, fire and aim points, kept on the fire point for the next check with the same inputs.
    bool KeptPlacement(const FirePoint* fp, const Vector3& target, Vector3& hide, Vector3& fire, Vector3& aim) const;
    // Renewed, unique over every class, each time the class's placement values may change (made,
    // configured): a kept placement of another stamp is not this class's present answer.
    void RenewPlacementStamp();
    uint32_t m_PlacementStamp = 0;
};

// The complex class adds looking out and defensive fire.
class ComplexFirePoint : public BaseFirePoint
{
public:
    explicit ComplexFirePoint(uint32_t classId);
    ~ComplexFirePoint() override = default;

    bool LoadConfig(const VScriptBlock* block) override;
    void ApplyState(int32_t state, BaseAnchor* pnt, Actor* actor, float value, DynamicData* dd) override;

    const Policies& GetLookPolicies() const { return m_LookPolicies; }
    const Policies& GetDefFirePolicies() const { return m_DefFirePolicies; }
    const Duration& GetLookDuration() const { return m_LookDuration; }
    const Duration& GetDefFireDuration() const { return m_DefFireDuration; }
    const char* GetLookAnimationName() const { return m_LookAnimationName.Get(); }
    const char* GetDefFireAnimationName() const { return m_DefFireAnimationName.Get(); }
    float GetDefFireAngleLimit() const { return m_DefFireAngleLimit; }
    float GetDefFireHeightLimit() const { return m_DefFireHeightLimit; }

private:
    Policies m_LookPolicies;
    Policies m_DefFirePolicies;
    BufString<32, 0> m_LookAnimationName;
    BufString<32, 0> m_DefFireAnimationName;
    Duration m_LookDuration{1.0f, 1.0f};
    Duration m_DefFireDuration{1.0f, 1.0f};
    float m_DefFireAngleLimit;
    float m_DefFireHeightLimit = 12.5f;
};

// The filter of one logic step of a fire point: custom condition 4 asks whether the enemy is
// inside the defensive-fire cone of a complex fire point.
class FirePointLogicCallback : public logic::IFilterCallback
{
public:
    static constexpr uint32_t CONDITION_DEFENSIVE_CONE = 4;

    FirePointLogicCallback(const BaseAnchor* pnt, Actor* actor, const Vector3& enemyPosition,
                           const BaseFirePoint* fireClass)
        : m_Point(pnt), m_Actor(actor), m_EnemyPosition(enemyPosition), m_Class(fireClass)
    {
    }
    // Every state passes.
    bool Accept(uint32_t) override { return true; }
    bool CheckCondition(uint32_t id) const;

private:
    const BaseAnchor* m_Point;
    Actor* m_Actor;
    Vector3 m_EnemyPosition;
    const BaseFirePoint* m_Class;
};

// A fire point placed in the level.
class FirePoint : public BaseAnchor
{
public:
    static constexpr uint32_t NUM_TARGETS = 4;
    static constexpr uint32_t PLACEMENT_SIZE = 44;

    FirePoint();
    ~FirePoint() override;
    FirePoint(const FirePoint&) = delete;
    FirePoint& operator=(const FirePoint&) = delete;

    // Builds the fire point from its 44-byte placement record (little-endian); returns the
    // position just past the record.
    const uint8_t* Load(const uint8_t* pBuffer, IManager* manager);

    // ---- the target records (each takes the lock) ----
    // The record of a target or null. The pointer is the live record: read it under the lock, or
    // take a copy with CopyTargetData.
    TargetData* GetTargetData(const Object* target) const;
    // A copy of the target's record; false when there is none.
    bool CopyTargetData(const Object* target, TargetData& out) const;
    bool HasTargetData() const;
    // The record, or a new one in the first free slot; null when all four are taken.
    TargetData* GetOrCreateTargetData(Object* target);
    // 0: no record for the target; 1: removed, others remain; 2: removed, none remain.
    int32_t RemoveTargetData(const Object* target);
    void RemoveAllTargetData();
    // Marks the target's record tracked and starts its track timer with the limit.
    void TrackTarget(const Object* target, float limit);

    // The spin lock over the target records: a free lock is taken in place, a held one waits.
    void Lock() const
    {
        uint32_t expected = 0;
        if (!m_Lock.compare_exchange_weak(expected, 1u, std::memory_order_acquire, std::memory_order_relaxed))
            WaitForLock();
    }
    void Unlock() const { m_Lock.store(0u, std::memory_order_release); }

    // Run-time state in the network's save: each slot's record, the anchor flags, the dynamic
    // data. Load fails the pass on a record it cannot place.
    void SaveState(utility::SerializerEx& pass) const;
    void LoadState(utility::SerializerEx& pass);

    IFirePoint* GetFirePointClass() const { return m_FirePointClass; }
    void SetFirePointClass(IFirePoint* fireClass) { m_FirePointClass = fireClass; }
    void SetAnchorClass(IAnchorInterface* anchorClass) { m_Class = anchorClass; }
    uint32_t GetPlacementWord() const { return m_Placement; }
    const Vector3& GetSideAxis() const { return m_SideAxis; }
    const Vector3& GetForwardAxis() const { return m_ForwardAxis; }
    void SetAxes(const Vector3& side, const Vector3& forward);
    // The heading of the forward axis (0 while the axis is not finite).
    float GetForwardAngle() const { return m_ForwardAngle; }
    // The waypoint that carries the fire point.
    WayPoint* GetWayPoint() const { return m_WayPoint; }

    // The heading of a horizontal vector (x, z) in [0, 2pi).
    static float AxisAngle(const Vector3& axis);

protected:
    bool GetPlacedFirePointClass(IFirePoint*& fireClass) const override
    {
        fireClass = m_FirePointClass;
        return true;
    }

private:
    friend class FirePositionAnalyzer;
    friend class BaseFirePoint;
    // The slot of the target's record, or -1. Inline: every refresh looks its record up.
    int32_t FindSlot(const Object* target) const
    {
        for (uint32_t i = 0; i < NUM_TARGETS; ++i)
            if (m_DynamicData[i] != nullptr && m_DynamicData[i]->Target == target)
                return int32_t(i);
        return -1;
    }
    [[gnu::noinline]] void WaitForLock() const;

    uint32_t m_Placement = 0;
    Vector3 m_SideAxis{1.0f, 0.0f, 0.0f};
    Vector3 m_ForwardAxis{0.0f, 0.0f, 0.0f};
    IFirePoint* m_FirePointClass = nullptr;
    mutable std::atomic<uint32_t> m_Lock{0};
    float m_ForwardAngle = 0.0f;
    TargetData* m_DynamicData[NUM_TARGETS] = {};

    // The last placement test of the fire point's class (under the lock): what it read, compared
    // bit for bit, and its answer.
    struct KeptGeometry
    {
        // The class's stamp (0: nothing kept), the place, the axes, the heading, the target, the
        // binding.
        static constexpr uint32_t KEY_WORDS = 15;
        uint32_t key[KEY_WORDS] = {};
        bool placed = false;
        Vector3 hide{};
        Vector3 fire{};
        Vector3 aim{};
    };
    mutable KeptGeometry m_KeptGeometry;
};

// The lock of a fire point for a scope.
class FirePointLock
{
public:
    explicit FirePointLock(const FirePoint* point) : m_Point(point) { m_Point->Lock(); }
    ~FirePointLock() { m_Point->Unlock(); }
    FirePointLock(const FirePointLock&) = delete;
    FirePointLock& operator=(const FirePointLock&) = delete;

private:
    const FirePoint* m_Point;
};

// The anchor class of an id at the manager's anchor manager, or null.
IAnchorInterface* FindFirePointAnchorClass(IManager* manager, uint32_t anchorClassId);

namespace utility
{
// A fire point's run-time record in a save (mark 'd'): whether one is present, then its kind and
// its own pass. Loading makes the record of the kind; a kind it does not know fails the item
// with "Custom load error".
struct DynamicDataItem
{
    IDynamicAnchorData** data;
};

template <> struct SerializeAdapterObject<DynamicDataItem> : PlainAdapterBase<DynamicDataItem>
{
    static constexpr uint32_t kSize = 4;
    static bool WriteFormat(ISave* s, char*) { return s->WriteChar('d'); }
    static bool ReadFormat(ILoad* l, char* e);
    static bool Write(ISave* s, char* e, const DynamicDataItem& v, IManager* manager, uint32_t);
    static bool Read(ILoad* l, char* e, DynamicDataItem& v, IManager* manager, uint32_t);
};
} // namespace utility

} // namespace Vesk::kavrel::ai
