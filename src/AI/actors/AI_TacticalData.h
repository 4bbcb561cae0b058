// An actor's tactical group record: the neighbours the tactical level found for the actor (at
// most 16, each with the sound distance between them), the group radius and the group's condition
// flags. The actor holds it and the senses read the neighbours; the tactical level fills it. The
// record's code is the tactics' (AI/tactics/AI_TacticalData.cpp, AI_TacticalLevel.cpp), but for its making and its
// events (AI_TacticalDataEvents.cpp here, so that the record's type is the actors'): the actor
// has it made, emptied, saved, loaded and given back through ITacticalDataKeeper.
#pragma once

#include <cstdint>

#include "AI/foundation/AI_Component.h"
#include "Core/FixArray.h"

namespace Vesk::kavrel::ai
{

class Actor;

// One actor's tactical group; pooled.
class TacticalData : public IEventReceiver
{
public:
    static constexpr int32_t MAX_NEIGHBOURS = 16;
    static constexpr float DEFAULT_GROUP_RADIUS = 200.0f;
    enum : uint32_t
    {
        F_NEIGHBOUR_KNOWS_PLAYER = 0x1,
        F_NEIGHBOUR_SEES_PLAYER = 0x2,
        F_NEIGHBOUR_AT_FIRE_POINT = 0x4,
        F_NEIGHBOUR_IN_ROOM = 0x8,
    };

    explicit TacticalData(Actor* parent);
    virtual ~TacticalData() = default;
    bool OnEvent(int32_t kind, utility::Variant first, utility::Variant second) override;

    // From the pool, or the AI static memory when the pool is full; Release gives it back.
    static TacticalData* New(Actor* parent);
    static void Release(TacticalData* data);
    static void Delete(TacticalData* data) { Release(data); }
    // Whether a record sits in the pool (not in the AI static memory), and the pool's count.
    static bool IsPooled(const TacticalData* data);
    static uint32_t NumPooled();

    // Empties both lists and the group conditions' flags.
    void Clear();
    void SetGroupRadius(float radius) { m_GroupRadius = radius; }
    // Appends a neighbour (not the parent, not yet listed) with its sound distance.
    void AddNeighbour(Actor* actor, float soundDistance);
    // Removes a neighbour, keeping the order of the others.
    void RemoveNeighbour(Actor* actor);
    // The stored sound distance of a neighbour, or -1 for an actor that is not one.
    float GetNeighbourSoundDistance(const Actor* actor) const;
    // Recomputes the group conditions and writes them to the parent's conditions when they change.
    void UpdateFlags();
    // The record inside the actor's own ('TCDT'): the group radius, the neighbours as actor
    // references, their distances and the flags. A broken record leaves both lists empty.
    static constexpr uint32_t SAVE_CHECK = 0x54434454u; // 'TCDT'
    static constexpr uint16_t SAVE_VERSION = 0x1000;
    bool Save(ISave* stream, Manager* manager);
    bool Load(ILoad* stream, Manager* manager);

    Actor* GetParent() const { return m_Parent; }
    int32_t NumNeighbours() const { return m_Neighbours.Size(); }
    Actor* GetNeighbour(int32_t i) const { return m_Neighbours[i]; }
    float GetSoundDistance(int32_t i) const { return m_fSoundDistance[i]; }
    uint32_t GetFlags() const { return m_Flags; }

    float m_GroupRadius = DEFAULT_GROUP_RADIUS;
    FixArray<float, MAX_NEIGHBOURS> m_fSoundDistance;
    FixArray<Actor*, MAX_NEIGHBOURS> m_Neighbours;
    uint32_t m_Flags = 0;
    Actor* m_Parent;
};

// The actor's tactical data as the actor keeps it: made with the actor (or for a loaded record
// when it has none), emptied when the actor is disabled and, with its release, when it is
// killed, written and read inside the actor's record, given back when the actor goes. The
// tactics implement it (AI/tactics/AI_TacticalDataKeeper.cpp) and register it when the program
// starts (RegisterLevelAI); without it an actor has no tactical data and saves none.
class ITacticalDataKeeper
{
public:
    virtual TacticalData* New(Actor* parent) = 0;
    virtual void Release(TacticalData* data) = 0;
    virtual void Clear(TacticalData& data) = 0;
    virtual bool Save(TacticalData& data, ISave* stream, Manager* manager) = 0;
    virtual bool Load(TacticalData& data, ILoad* stream, Manager* manager) = 0;

    static void Register(ITacticalDataKeeper* keeper);
    // The one registered; null, with a warning, when there is none.
    static ITacticalDataKeeper* Get();

protected:
    ~ITacticalDataKeeper() = default;
};

} // namespace Vesk::kavrel::ai
