// The tactical field (component 22): how good a point of the ground is for the actor that asks.
//
// A user locks the field for an owner, a region and a mask of field ids, sets weights, points and
// rooms, and asks for values at points; the lowest value is the best point. The values are sums
// of weighted potentials (AI_Potential.h) that the field rebuilds from the world whenever its
// state changed since the last rebuild. Unlocking puts the default state back.
//
// The field's critical section is held from Lock to Unlock. While a rebuild runs the field takes,
// in this order, the manager's actor lock and then the space index's component lock.
//
// TacticalFieldAsync is the IField that path finding holds: its own copy of a state, installed
// into the shared field each time the copy is locked.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "AI/foundation/AI_ComponentFactory.h"
#include "AI/navigation/AI_Field.h"
#include "AI/foundation/ai_common.h"
#include "Core/CriticalSection.h"
#include "Math/Vector3.h"

namespace Vesk
{
class ISave;
class ILoad;
} // namespace Vesk

namespace Vesk::kavrel::ai
{

class Actor;
class Player;
class FieldPotentials;

class TacticalField : public IComponent, public IFieldMaker
{
public:
    static constexpr uint32_t ClassId = COMPONENT_TACTICAL_FIELD;
    static constexpr uint16_t SAVE_VERSION = 0x1000;

    // The field ids: bit i of a mask enables field i.
    enum FieldId : int32_t
    {
        FIELD_PLAYER_SAFETY = 0,
        FIELD_COMBAT_ACTORS = 1,
        FIELD_DYNAMIC_ITEMS = 2,
        FIELD_PLAYER_WELL = 3,
        FIELD_FIRE_POSITIONS = 4, // has no name: no text selects it
        FIELD_NEAR_ACTORS = 5,
        FIELD_INVESTIGATED_POINTS = 6,
        FIELD_RANDOM = 7,
        FIELD_FIX_POINT = 8,
        FIELD_ROOMS_LIMIT = 9,
        FIELD_CONFERENCE_GROUPS = 10,
        FIELD_DISTANCE_EMPIRIC = 11,
        FIELD_ROOT_EMPIRIC = 12,
        FIELD_GOASIDE = 13,
        FIELD_PLAYER_RAYTRACE = 14,
        FIELD_PLAYER_ANTI_RAYTRACE = 15,
        FIELD_POINT_RAYTRACE = 16,
        FIELD_POINT_ANTI_RAYTRACE = 17,
        FIELD_STATIC_OBSTACLES = 18,
        FIELD_FREE_ZONE = 19,
        FIELD_BAD_POINTS = 20,
        FIELD_BODIES = 21,
        FIELD_ROOM_PENALTY = 22,
        FIELD_LAST = 23,
    };

    // The field's own flag word.
    enum : uint32_t
    {
        F_DIRTY = 1,   // the state changed since the last Evaluate
        F_LOCKED = 2,  // a user holds the field
        F_PRIVATE = 4, // made as a private copy (changes nothing else)
    };

    static constexpr uint32_t WEIGHT_COUNT = 64;
    static constexpr float DEFAULT_POTENTIAL_SCALE = 0.014285714f; // 1/70
    static constexpr float DEFAULT_EMPIRIC_RADIUS = 50.0f;
    static constexpr float DEFAULT_TRACE_HEIGHT = 6.0f;

    // A point that may be unset.
    struct OptionalPoint
    {
        bool set = false;
        Vector3 point{};
    };

    // The configurable state of a field: a plain record, copied whole.
    struct State
    {
        State();

        OptionalPoint m_FixPoint;
        float m_FixPointRadius = 0.0f;
        uint32_t m_Fields = 0;
        int32_t m_RoomLimit = 0;   // 0: no limit
        int32_t m_PenaltyRoom = 0; // 0: none
        Box3 m_Region{};
        Actor* m_RequestActor = nullptr;
        OptionalPoint m_DistanceEmpPoint;
        float m_DistanceEmpRadius = DEFAULT_EMPIRIC_RADIUS;
        float m_Weights[WEIGHT_COUNT];
        float m_PotentialScale = DEFAULT_POTENTIAL_SCALE;
        float m_TraceSourceHeight = DEFAULT_TRACE_HEIGHT;
        float m_TraceSampleHeight = DEFAULT_TRACE_HEIGHT;
        uint32_t m_InverseFields = 0;
    };

    // Takes a field for the scope's life when the same thread already holds it: the holder's
    // state is kept here (by value: nothing to allocate, nothing to lose) and given back, locked,
    // at the scope's end. A field nobody holds is left alone.
    class UnlockScope
    {
    public:
        explicit UnlockScope(TacticalField* field);
        ~UnlockScope();
        UnlockScope(const UnlockScope&) = delete;
        UnlockScope& operator=(const UnlockScope&) = delete;

        TacticalField* GetField() const { return m_Field; }
        bool HasSavedState() const { return m_HasSaved; }

    private:
        TacticalField* m_Field;
        bool m_HasSaved = false;
        State m_Saved;
    };

    // Holds the field locked for an owner, a region and a field mask for the scope's life; an
    // outer holder on the same thread gets its state back at the end.
    class LockScope
    {
    public:
        LockScope(TacticalField* field, Actor* owner, const Box3& region, uint32_t mask);
        ~LockScope();
        LockScope(const LockScope&) = delete;
        LockScope& operator=(const LockScope&) = delete;

        TacticalField* operator->() const { return m_Unlock.GetField(); }
        TacticalField* GetField() const { return m_Unlock.GetField(); }

    private:
        UnlockScope m_Unlock;
    };

    // privateCopy: true for a field a user owns for itself (the tactical service's).
    TacticalField(Manager* manager, bool privateCopy);
    ~TacticalField() override;
    TacticalField(const TacticalField&) = delete;
    TacticalField& operator=(const TacticalField&) = delete;

    uint32_t GetClassId() const override { return ClassId; }
    // A tactical field's copy of its own state (TacticalFieldAsync) for a saved path request.
    IField* NewField(uint32_t saveType) override;
    const char* GetName() const override { return "tactical field"; }
    bool Initialize() override { return true; }
    bool Save(ISave* stream) override;
    bool Load(ILoad* stream) override;
    // Events 0, 1 and 2 carry an actor: the owner that leaves is forgotten.
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    // The field has no service-thread work of its own.
    uint32_t ServiceUpdate(utility::Variant*) override { return ASYNC_NOT_FINISHED; }

    // The id of a field name ("FIELD_BODIES", "bodies", ...; letters in any case), -1 for none.
    static int32_t FieldIdFromName(const char* text);

    // The component's own lock stays callable beside the field's region lock.
    using IComponent::Lock;
    void Lock(Actor* owner, const Box3& region, uint32_t mask);
    void Unlock();

    void SetWeight(uint32_t fieldId, float weight);
    void SetFieldFlag(uint32_t fieldId);
    bool SetFixPoint(const Vector3& position, float radius, float weight);
    bool SetEmpiricPoint(const Vector3& position, float radius, float weight);
    void SetRoomLimit(int32_t roomId);
    void SetPenaltyRoom(int32_t roomId);
    void SetTraceHeights(float sourceHeight, float sampleHeight);
    void SetState(const State& state);

    // Rebuilds the potentials from the world when the state changed. The field must be locked.
    void Evaluate();
    // The field's value at a point (lower is better). The field must be locked.
    float ValueAt(const Vector3& point);
    // The first point of [first, last) with the lowest value; last for an empty range.
    const Vector3* FindMinPoint(const Vector3* first, const Vector3* last);

    // One state as its own serializer pass, in both directions.
    static bool SaveState(ISave* stream, const State& state, IManager* manager);
    static bool LoadState(ILoad* stream, State& state, IManager* manager);

    const State& GetState() const { return m_State; }
    const State& GetDefaultState() const { return m_DefaultState; }
    uint32_t GetFieldFlags() const { return m_FieldFlags; }
    bool IsLocked() const { return (m_FieldFlags & F_LOCKED) != 0; }
    bool IsDirty() const { return (m_FieldFlags & F_DIRTY) != 0; }
    // The potentials of the last rebuild (for the debug overlay and tests).
    const FieldPotentials* GetPotentials() const { return m_Potentials; }

private:
    // The blocks of a rebuild, one per source (AI_FieldEvaluation.cpp).
    void AddConferenceGroups();
    void AddFirePositions();
    void AddGoAside();
    void AddStaticObstacles();
    void AddBodies();
    void AddRandom();
    void AddBadPoints();
    void AddFixPoint();
    void AddPlayerSafety();
    void AddPlayerWell();
    void AddNearActors();
    void AddInvestigatedPoints();
    void AddDistanceEmpiric();
    void AddRootEmpiric();
    void AddPlayerRayTrace();
    void AddPointRayTrace();
    // The player the owner fights, or the manager's active player without an owner; may be null.
    Player* GetTargetPlayer() const;
    void MarkDirty() { m_FieldFlags |= F_DIRTY; }

    State m_State;
    State m_DefaultState;
    FieldPotentials* m_Potentials = nullptr;
    uint32_t m_FieldFlags = 0;
    CriticalSection m_Lock;
};

// A field with a state of its own for path finding: each Lock installs the copy into the base.
class TacticalFieldAsync : public IField
{
public:
    explicit TacticalFieldAsync(TacticalField* baseField);
    ~TacticalFieldAsync() override = default;

    // Made in and given back to the AI dynamic memory; null when none is left.
    static TacticalFieldAsync* Create(TacticalField* baseField);
    void DeleteThis() override;

    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;
    void Lock() override;
    void Unlock() override;
    float GetSegmentCost(const Vector3& from, const Vector3& to, float factor) override;
    float GetSegmentValue(const Vector3& from, const Vector3& to) override;
    float GetValue(const Vector3& point) override;
    uint32_t GetSaveType() const override { return SAVE_TYPE_TACTICAL_FIELD_ASYNC; }
    bool Save(ISave* stream, Manager* manager) override;
    bool Load(ILoad* stream, Manager* manager) override;

    const TacticalField::State& GetState() const { return m_State; }
    TacticalField* GetField() const { return m_Field; }

private:
    TacticalField::State m_State;
    TacticalField* m_Field;
};

} // namespace Vesk::kavrel::ai
